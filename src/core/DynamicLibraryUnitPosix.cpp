/*
 * The POSIX build of the loader wrapper: dlopen binding every symbol at load and keeping them
 * local, dlsym with the error state cleared first, dlclose when the object goes.
 */
#include "core/DynamicLibraryUnit.h"

#include <dlfcn.h>

namespace core {

namespace {

std::string LoaderError() {
    const char* reason = dlerror();
    return reason ? reason : "unknown loader error";
}

} // namespace

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string& file, std::string& error) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = LoaderError();
        return nullptr;
    }
    return std::make_unique<TDynamicLibrary>(handle);
}

TDynamicLibrary::~TDynamicLibrary() {
    dlclose(Handle);
}

void* TDynamicLibrary::Symbol(const char* name, std::string& error) const {
    dlerror(); // clear a reason left by an earlier call
    void* symbol = dlsym(Handle, name);
    // A null symbol counts as failure, with dlerror's text, or a fixed message when it has none,
    // as the reason.
    if (!symbol)
        error = LoaderError();
    return symbol;
}

} // namespace core
