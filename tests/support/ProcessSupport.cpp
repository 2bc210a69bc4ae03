/*
 * Starts the built program as a child whose standard output and error go to two nonblocking pipes.
 * Drain empties those pipes into Out and Err whenever Wait, Output or Errors is called. Wait reaps
 * the child and keeps its exit code, and the destructor kills and reaps a child that was never
 * seen to exit. WaitForPort retries a loopback connect until the child's listener answers.
 */
#include "support/ProcessSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testsupport {

std::string ServerPath() {
    return std::string(TOLVANE_BIN_DIR) + "/tolvane-server";
}

std::string InstallServer(const std::string& dir, const std::vector<std::string>& alsoCopy) {
    namespace fs = std::filesystem;
    // Existing copies are overwritten, so installing twice into one folder does not fail; each
    // extra file keeps its own file name.
    fs::copy_file(ServerPath(), dir + "tolvane-server", fs::copy_options::overwrite_existing);
    for (const std::string& file : alsoCopy)
        fs::copy_file(file, dir + fs::path(file).filename().string(), fs::copy_options::overwrite_existing);
    return dir + "tolvane-server";
}

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the program once execv succeeds, while dup2 onto 1 and
    // 2 yields descriptors without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildPid = ::fork();
    if (ChildPid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The write ends were closed just above, so a read reports end of file once the child exits;
    // the nonblocking flag set next lets Drain stop when a pipe is merely empty.
    OutFd = out[0];
    ErrFd = err[0];
    ::fcntl(OutFd, F_SETFL, O_NONBLOCK);
    ::fcntl(ErrFd, F_SETFL, O_NONBLOCK);
}

TChildProcess::~TChildProcess() {
    if (!Exited && ChildPid > 0) {
        ::kill(ChildPid, SIGKILL);
        ::waitpid(ChildPid, nullptr, 0);
    }
    ::close(OutFd);
    ::close(ErrFd);
}

void TChildProcess::Signal(int signal) {
    if (!Exited)
        ::kill(ChildPid, signal);
}

// Reads each pipe until read returns 0 (end) or -1 (nothing more yet), so it never blocks on a
// running child.
void TChildProcess::Drain() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(OutFd, buffer, sizeof buffer)) > 0)
        Out.append(buffer, static_cast<std::size_t>(n));
    while ((n = ::read(ErrFd, buffer, sizeof buffer)) > 0)
        Err.append(buffer, static_cast<std::size_t>(n));
}

int TChildProcess::Wait(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Exited) {
        Drain();
        int status = 0;
        pid_t done = ::waitpid(ChildPid, &status, WNOHANG);
        if (done == ChildPid) {
            Exited = true;
            // A killed child reports 128 plus its signal, as shells do: SIGKILL gives 137.
            ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // On time-out the child keeps running and Exited stays false, so a later Wait or the
        // destructor still deals with it.
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more drain after the exit picks up output written just before it.
    Drain();
    return ExitCode;
}

std::string TChildProcess::Output() {
    Drain();
    return Out;
}

std::string TChildProcess::Errors() {
    Drain();
    return Err;
}

bool WaitForPort(std::uint16_t port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace testsupport
