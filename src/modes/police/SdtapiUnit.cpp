#include "modes/police/SdtapiUnit.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace police {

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
    std::string reason = "Windows error " + std::to_string(GetLastError());
    return name ? reason + " (" + name + ")" : reason;
}
#else
void* OpenLibrary(const std::string& file) {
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
    const char* reason = dlerror();
    return reason ? reason : "unknown loader error";
}
#endif

template <class F> bool Bind(void* handle, const char* name, F& function, std::string& error) {
    void* symbol = FindSymbol(handle, name);
    if (!symbol) {
        error = LoaderError(name);
        return false;
    }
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
    std::error_code ignored;
    return std::filesystem::exists(besideExecutable, ignored) ? besideExecutable : DefaultSdtapiName();
}

std::unique_ptr<TSdtapiLibrary> TSdtapiLibrary::Load(const std::string& file, std::string& error) {
    void* handle = OpenLibrary(file);
    if (!handle) {
        error = LoaderError(nullptr);
        return nullptr;
    }
    auto library = std::make_unique<TSdtapiLibrary>(handle);
    TSdtapi& table = library->Table;
    if (!Bind(handle, "InitComm", table.InitComm, error) ||
        !Bind(handle, "Authenticate", table.Authenticate, error) ||
        !Bind(handle, "ReadBaseInfos", table.ReadBaseInfos, error) ||
        !Bind(handle, "CloseComm", table.CloseComm, error))
        return nullptr;
    return library;
}

TSdtapiLibrary::~TSdtapiLibrary() {
    CloseLibrary(Handle);
}

} // namespace police
