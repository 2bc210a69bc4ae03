/*
 * Finds the reader library file and binds it at run time: the default file is looked for beside
 * the executable first, and Load hands back a library only when all four entry points resolve.
 */
#include "modes/police/SdtapiUnit.h"

#include <filesystem>

namespace police {

namespace {

template <class F>
bool Bind(const core::TDynamicLibrary& library, const char* name, F& function, std::string& error) {
    // On a missing symbol the loader's reason stays in error and the function pointer is left as
    // it was.
    void* symbol = library.Symbol(name, error);
    if (!symbol)
        return false;
    function = reinterpret_cast<F>(symbol);
    return true;
}

} // namespace

const char* DefaultSdtapiName() {
#ifdef _WIN32
    return "Sdtapi.dll";
#else
    return "libsdtapi.so";
#endif
}

std::string DefaultSdtapiFile(const std::string& directory) {
    std::string besideExecutable = directory + DefaultSdtapiName();
    // The error_code overload makes a failed check count as absent instead of throwing;
    // `directory` is joined as is, so it needs its trailing separator.
    std::error_code ignored;
    return std::filesystem::exists(besideExecutable, ignored) ? besideExecutable : DefaultSdtapiName();
}

std::unique_ptr<TSdtapiLibrary> TSdtapiLibrary::Load(const std::string& file, std::string& error) {
    auto library = std::make_unique<TSdtapiLibrary>();
    library->Library = core::TDynamicLibrary::Load(file, error);
    if (!library->Library)
        return nullptr;
    const core::TDynamicLibrary& loaded = *library->Library;
    TSdtapi& table = library->Table;
    // Binding stops at the first missing name, and returning null then destroys the half-filled
    // object together with its loaded library.
    if (!Bind(loaded, "InitComm", table.InitComm, error) ||
        !Bind(loaded, "Authenticate", table.Authenticate, error) ||
        !Bind(loaded, "ReadBaseInfos", table.ReadBaseInfos, error) ||
        !Bind(loaded, "CloseComm", table.CloseComm, error))
        return nullptr;
    return library;
}

} // namespace police
