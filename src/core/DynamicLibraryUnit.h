#pragma once
// A shared library loaded at run time (the ID-card reader library, card device drivers).
#include <memory>
#include <string>

namespace core {

class TDynamicLibrary {
public:
    /// Loads `file`; null with the loader's reason in `error` when it cannot. Loading runs the
    /// library's own start-up code: load only what the administrator configured.
    static std::unique_ptr<TDynamicLibrary> Load(const std::string& file, std::string& error);
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    /// The exported function or object of that name; null with the loader's reason in `error`.
    void* Symbol(const char* name, std::string& error) const;

    /// Takes over a handle of the system's loader.
    explicit TDynamicLibrary(void* handle) : Handle(handle) {}

private:
    void* Handle;
};

} // namespace core
