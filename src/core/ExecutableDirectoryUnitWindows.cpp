#include "core/ExecutableDirectoryUnit.h"

#include "core/TextCodecUnit.h"

#include <cstdlib>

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

bool FolderIsWritable(const std::string& folder) {
    // A folder's read-only attribute means nothing to Windows; a folder whose access list refuses
    // writing shows at the first file created there.
    const std::u16string wide = AnsiToUtf16(folder);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void SetProcessEnvironment(const char* name, const std::string& value) {
    _putenv_s(name, value.c_str());
}

} // namespace core
