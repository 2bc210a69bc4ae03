/*
 * Puts each platform's loader behind four helpers (open, close, find a symbol, word the last
 * error), so that Load, the destructor and Symbol are written once for Windows and POSIX alike.
 */
#include "core/DynamicLibraryUnit.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace core {

namespace {

#ifdef _WIN32
void* OpenLibrary(const std::string& file) {
    return reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
}
void CloseLibrary(void* handle) {
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
}
void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
std::string LoaderError(const char* name) {
    // GetLastError is read straight after the failing call, before anything else can change it.
    std::string reason = "Windows error " + std::to_string(GetLastError());
    return name ? reason + " (" + name + ")" : reason;
}
#else
void* OpenLibrary(const std::string& file) {
    // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here rather than at a
    // later call; RTLD_LOCAL keeps its symbols from resolving later libraries.
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void CloseLibrary(void* handle) {
    dlclose(handle);
}
void* FindSymbol(void* handle, const char* name) {
    dlerror(); // clear a reason left by an earlier call
    return dlsym(handle, name);
}
std::string LoaderError(const char*) {
    // dlerror returns and clears the last message; null means none was recorded.
    const char* reason = dlerror();
    return reason ? reason : "unknown loader error";
}
#endif

} // namespace

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string& file, std::string& error) {
    void* handle = OpenLibrary(file);
    if (!handle) {
        error = LoaderError(nullptr);
        return nullptr;
    }
    // The object takes over the handle, and its destructor closes it.
    return std::make_unique<TDynamicLibrary>(handle);
}

TDynamicLibrary::~TDynamicLibrary() {
    CloseLibrary(Handle);
}

void* TDynamicLibrary::Symbol(const char* name, std::string& error) const {
    void* symbol = FindSymbol(Handle, name);
    // `error` is left unchanged on success, so callers go by the returned pointer, not the string.
    if (!symbol)
        error = LoaderError(name);
    return symbol;
}

} // namespace core
