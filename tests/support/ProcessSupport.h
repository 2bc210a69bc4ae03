#pragma once
// Runs the real program as a child process, for end-to-end tests.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

/// The program's path in the build tree.
std::string ServerPath();

/// Copies the program (and any files named) into `dir`, as a hotel would install it.
std::string InstallServer(const std::string& dir, const std::vector<std::string>& alsoCopy = {});

class TChildProcess {
public:
    TChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~TChildProcess(); // kills the child if it still runs
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    void Signal(int signal);
    /// Waits up to `timeoutMs` for the exit; the exit code, 128 + signal when killed, or -1 on time-out.
    int Wait(int timeoutMs = 10000);
    /// Everything the child wrote so far (standard output / standard error), read without blocking.
    std::string Output();
    std::string Errors();
    int Pid() const { return ChildPid; }

private:
    void Drain();
    int ChildPid = -1;
    int OutFd = -1, ErrFd = -1;
    std::string Out, Err;
    bool Exited = false;
    int ExitCode = -1;
};

/// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(std::uint16_t port, int timeoutMs = 10000);

} // namespace testsupport
