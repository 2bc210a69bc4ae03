#include "core/LogFileUnit.h"

#include "core/DateTimeUnit.h"

#include <cerrno>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace core {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void TLogFile::Write(std::string_view message) {
    std::string entry = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
    entry.reserve(entry.size() + message.size() + 3);
    entry += ' ';
    entry += message;
    entry += "\r\n";

    std::lock_guard guard(Lock);
#ifdef _WIN32
    int fd = _open(FileName.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int fd = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return;
    WriteAll(fd, entry);
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

std::string DailyLogFileName(const std::string& directory) {
    return directory + FormatDateTime("yyyymmdd", Now()) + ".LOG";
}

} // namespace core
