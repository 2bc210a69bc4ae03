#include "core/OwnerOnlyFileUnit.h"

#include "core/TextCodecUnit.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <process.h>
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

namespace core {

namespace {

std::wstring Wide(const std::string& path) {
    const std::u16string wide = AnsiToUtf16(path);
    return std::wstring(wide.begin(), wide.end());
}

int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

/// The running account's SID as text ("S-1-5-21-..."), or empty.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::wstring text;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    LPWSTR sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

/// A protected access list with one entry: full control for the account that runs the program
/// (named by its SID: the "owner rights" SID is not understood everywhere, Wine among them).
class TOwnerOnlySecurity {
public:
    TOwnerOnlySecurity() {
        Attributes.nLength = sizeof Attributes;
        Attributes.bInheritHandle = FALSE;
        Attributes.lpSecurityDescriptor = nullptr;
        const std::wstring user = CurrentUserSid();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!user.empty() &&
            ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;FA;;;" + user + L")").c_str(),
                                                                 SDDL_REVISION_1, &descriptor, nullptr))
            Attributes.lpSecurityDescriptor = descriptor;
    }
    ~TOwnerOnlySecurity() {
        if (Attributes.lpSecurityDescriptor)
            LocalFree(Attributes.lpSecurityDescriptor);
    }
    TOwnerOnlySecurity(const TOwnerOnlySecurity&) = delete;
    TOwnerOnlySecurity& operator=(const TOwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* Get() { return Attributes.lpSecurityDescriptor ? &Attributes : nullptr; }

private:
    SECURITY_ATTRIBUTES Attributes;
};

} // namespace

int OpenOwnerOnly(const std::string& path, int flags) {
    TOwnerOnlySecurity security;
    if (!security.Get()) {
        errno = EACCES; // never create a file anyone may read
        return -1;
    }
    const DWORD access = (flags & O_RDWR) ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    // The access list applies only to a file created here; an existing one keeps its own.
    const DWORD creation = (flags & O_EXCL) ? CREATE_NEW : (flags & O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
    HANDLE file =
        CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    security.Get(), creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                                   (flags & (O_APPEND | O_RDWR | O_WRONLY)) | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(file);
        errno = EIO;
    }
    return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = bytes.size() - done < 0x40000000u ? bytes.size() - done : 0x40000000u;
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CloseFile(int fd) {
    return _close(fd) == 0;
}

bool ReplaceAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + "." + std::to_string(_getpid()) + ".tmp";
    const std::wstring wideTemporary = Wide(temporary);
    DeleteFileW(wideTemporary.c_str()); // one left by a save of a killed process of the same number
    int fd = OpenOwnerOnly(temporary, O_WRONLY | O_EXCL);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    ok = ok && _commit(fd) == 0;
    ok = CloseFile(fd) && ok;
    // A read-only file is refused by the move itself.
    ok = ok && MoveFileExW(wideTemporary.c_str(), Wide(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}

} // namespace core
