#pragma once
// Shared test fixtures: temporary folders, a loopback client and server, a services context.
#include "core/InterfaceServerUnit.h"
#include "program/ServicesUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

/// A fresh folder under the system's temporary directory, removed with everything in it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    /// The folder with its trailing separator, as the program's paths are.
    const std::string& Dir() const { return Path; }
    std::string File(const std::string& name) const { return Path + name; }

private:
    std::string Path;
};

/// What a client received: every byte up to the server's close.
struct TReply {
    std::string Bytes;
    bool Connected = false;
};

/// Connects to 127.0.0.1:port, sends `request` as it stands (add the 0x00 yourself), reads until the
/// server closes the connection (at most `timeoutMs`).
TReply Exchange(std::uint16_t port, const std::string& request, int timeoutMs = 10000);

/// A client socket connected to 127.0.0.1:port, or -1 when refused; the caller closes it.
int Connect(std::uint16_t port);
/// Closes a client socket with a reset instead of an orderly shutdown.
void ResetConnection(int fd);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

/// The log file's entries (each entry's text after "yyyy-mm-dd hh:nn:ss "), in code page 936.
std::vector<std::string> LogEntries(const std::string& path);

/// The lines of `dir` + "DeviceSimulator.log", without their CR LF; none when there is no file.
std::vector<std::string> SimulatorTraceLines(const std::string& dir);

/// A services context of the test's own for files in `dir`: the reader port option and the options
/// loaded from dir + "Option.ini", the log dir + "test.LOG", dir also as the program's folder; no record
/// store and no device yet.
std::shared_ptr<program::TServices> TestServices(const std::string& dir);

/// A listener on a free loopback port serving `handler`; stopped when it goes.
class TTestServer {
public:
    explicit TTestServer(core::TRequestHandler handler);
    ~TTestServer();
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    std::uint16_t Port() const;
    /// Exchange() with this server.
    TReply Exchange(const std::string& request, int timeoutMs = 10000) const;
    core::TInterfaceServer& Server() { return *Listener; }

private:
    std::unique_ptr<core::TInterfaceServer> Listener;
};

/// Makes a file or folder unwritable, also for root (immutable flag); false when this system can't.
bool MakeReadOnly(const std::string& path);
/// Undoes MakeReadOnly.
void MakeWritable(const std::string& path);

/// A free TCP port on the loopback interface (bound and released at once).
std::uint16_t FreePort();

} // namespace testsupport
