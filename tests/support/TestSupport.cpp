/*
 * Gives the POSIX tests temporary folders that come apart even when left read-only or immutable,
 * loopback TCP exchanges, file helpers, a parser for the program's stamped logs, and services
 * built over a test folder. TTestServer runs a TInterfaceServer on a system-chosen port, and
 * Exchange sends one request and gathers the reply until close or time-out.
 */
#include "support/TestSupport.h"

#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created folder's name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Path = pattern + "/";
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    // The folder is made writable first so its entries can be changed; as root this also clears an
    // immutable flag from MakeReadOnly, which chmod alone cannot undo.
    MakeWritable(Path);
    for (auto& entry : std::filesystem::recursive_directory_iterator(Path, ignored))
        MakeWritable(entry.path().string());
    // Make anything a test left read-only removable again.
    for (auto& entry : std::filesystem::recursive_directory_iterator(Path, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    // The folder itself needs owner write and search rights for remove_all to delete its entries.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(Path, ignored);
}

int Connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns -1 rather than throwing, so a test can check that nothing listens on the port.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ResetConnection(int fd) {
    // SO_LINGER on with zero time makes close send a reset instead of an orderly close.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

TReply Exchange(std::uint16_t port, const std::string& request, int timeoutMs) {
    TReply reply;
    int fd = Connect(port);
    if (fd < 0)
        return reply;
    reply.Connected = true;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process; a short or failed send just moves on to reading.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // The time-out starts after the send and covers the whole reply, so on the deadline Bytes may
    // hold only part of it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.Bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::vector<std::string> LogEntries(const std::string& path) {
    std::string text = ReadFileBytes(path);
    std::vector<std::string> entries;
    // Entries start with "yyyy-mm-dd hh:nn:ss " at the start of a line.
    auto isStamp = [&](std::size_t at) {
        // Each d in shape must be a digit and every other character must match exactly, so a stamp
        // takes 20 bytes.
        if (at + 20 > text.size())
            return false;
        static const char shape[] = "dddd-dd-dd dd:dd:dd ";
        for (std::size_t k = 0; k < 20; ++k) {
            char c = text[at + k];
            if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k])
                return false;
        }
        return true;
    };
    std::size_t at = 0;
    // Parsing stops at the first position without a stamp, so text before any stamp yields no
    // entries.
    while (at < text.size() && isStamp(at)) {
        std::size_t next = at + 20;
        // An entry runs to a CRLF followed by a stamp or by the end; CRLFs followed by other text
        // stay inside it as continuation lines.
        for (;;) {
            std::size_t crlf = text.find("\r\n", next);
            if (crlf == std::string::npos) {
                next = text.size();
                break;
            }
            next = crlf + 2;
            if (next >= text.size() || isStamp(next))
                break;
        }
        // The stamp is dropped and one trailing CRLF trimmed: a stamp followed by "a\r\nb\r\n"
        // gives the entry "a\r\nb".
        std::string entry = text.substr(at + 20, next - at - 20);
        if (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, "\r\n") == 0)
            entry.resize(entry.size() - 2);
        entries.push_back(entry);
        at = next;
    }
    return entries;
}

std::vector<std::string> SimulatorTraceLines(const std::string& dir) {
    std::string text = ReadFileBytes(dir + "DeviceSimulator.log");
    std::vector<std::string> lines;
    // Splits on CRLF; a last line without one is kept, and text ending in CRLF gives no empty last
    // line.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::shared_ptr<program::TServices> TestServices(const std::string& dir) {
    auto services = std::make_shared<program::TServices>();
    services->Directory = dir;
    // Both folders are the test folder, and reader port and system options both load the same
    // Option.ini; the log takes its settings only after the options load.
    services->ProgramDirectory = dir;
    services->ReaderPort = std::make_unique<police::TOption>(dir + "Option.ini");
    services->ReaderPort->Load();
    services->Log = std::make_unique<core::TLogFile>(dir + "test.LOG");
    services->Options = std::make_unique<core::TSysOption>(dir + "Option.ini");
    services->Options->Load();
    services->Log->ApplyOptions(*services->Options);
    return services;
}

TTestServer::TTestServer(core::TRequestHandler handler)
    : Listener(std::make_unique<core::TInterfaceServer>(std::move(handler))) {
    // Port 0 lets the system pick a free port, which Port() reads back from the listener.
    Listener->Start(0);
}

TTestServer::~TTestServer() {
    Listener->Stop();
}

std::uint16_t TTestServer::Port() const {
    return Listener->Port();
}

TReply TTestServer::Exchange(const std::string& request, int timeoutMs) const {
    return testsupport::Exchange(Port(), request, timeoutMs);
}

namespace {
bool SetImmutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable flag changes and the file's other flags are kept; while it is set,
        // even root cannot modify or delete the file.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

bool MakeReadOnly(const std::string& path) {
    // Mode bits stop a non-root user, and directories get 0555 so they can still be listed and
    // entered; root ignores mode bits, so for root the immutable flag is used instead.
    if (::geteuid() != 0) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return false;
        return ::chmod(path.c_str(), S_ISDIR(info.st_mode) ? 0555 : 0444) == 0;
    }
    return SetImmutable(path, true);
}

void MakeWritable(const std::string& path) {
    if (::geteuid() == 0)
        SetImmutable(path, false);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        ::chmod(path.c_str(), info.st_mode | S_IWUSR);
}

std::uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding port 0 on loopback makes the system assign a free port, which getsockname reads back
    // before the socket is closed.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace testsupport
