#include "core/ExecutableDirectoryUnit.h"

#include "core/TextCodecUnit.h"

#include <windows.h>

namespace core {

std::string ExecutableDirectory() {
    // The wide call gives the whole path whatever its length; paths are held in code page 936.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return ".\\";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Cut in UTF-16: a trail byte of code page 936 can be 0x5C, the backslash.
    const std::u16string wide(path.begin(), path.end());
    return Utf16ToAnsi(wide.substr(0, wide.find_last_of(u"\\/") + 1));
}

} // namespace core
