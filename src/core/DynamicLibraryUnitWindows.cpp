#include "core/DynamicLibraryUnit.h"

#include "core/TextCodecUnit.h"

#include <windows.h>

namespace core {

namespace {

std::string LoaderError(const char* name) {
    std::string reason = "Windows error " + std::to_string(GetLastError());
    return name ? reason + " (" + name + ")" : reason;
}

} // namespace

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string& file, std::string& error) {
    // The path in UTF-16, so that a folder name outside the system's code page still loads; the
    // library's own dependencies are looked for in its folder first.
    std::u16string wide = AnsiToUtf16(file);
    for (char16_t& unit : wide)
        if (unit == u'/')
            unit = u'\\';
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        error = LoaderError(nullptr);
        return nullptr;
    }
    return std::make_unique<TDynamicLibrary>(reinterpret_cast<void*>(module));
}

TDynamicLibrary::~TDynamicLibrary() {
    FreeLibrary(reinterpret_cast<HMODULE>(Handle));
}

void* TDynamicLibrary::Symbol(const char* name, std::string& error) const {
    void* symbol = reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(Handle), name));
    if (!symbol)
        error = LoaderError(name);
    return symbol;
}

} // namespace core
