/*
 * Start-up pieces shared by the window and headless runs: parsing the command line, creating and
 * freeing the process-wide modules, entering a mode, and the headless loop that blocks until
 * SIGINT or SIGTERM. Modules are created from the data folder before the listener starts, and
 * FinalizeModules must be told whether workers stopped, since it keeps the modules alive
 * otherwise. On POSIX the stop signals are blocked and later taken by sigwait; on Windows a
 * handler sets a flag that the wait polls.
 */
#include "app/ProgramUnit.h"

#include "app/InterfaceModeUnit.h"
#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/OptionUnit.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace app {

std::string VersionText() { return TOLVANE_VERSION; }

std::string Usage() {
    return "Usage: tolvane-server [options]\n"
           "\n"
           "Serves the hotel system's card requests on the port of the chosen interface mode.\n"
           "Option.ini, the daily log and Client.mdb live beside the executable.\n"
           "\n"
           "  --mode police|doorlock|member  interface mode (default police)\n"
           "  --device simulator             door lock / member mode: use the simulated device\n"
           "  --reader-library PATH          police mode: the ID-card reader library to load\n"
           "  --headless                     no window; memo lines on standard output;\n"
           "                                 SIGINT/SIGTERM stop the server\n"
           "  --init-database                create Client.mdb beside the executable if missing, then exit\n"
           "  --help                         show this text\n"
           "  --version                      show the version\n";
}

// Options are read left to right, later ones overwriting earlier ones; the first bad option ends
// parsing with no result and its text in error.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    TCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes the text after the first "=", so "--mode=doorlock" gives "doorlock"; otherwise it
        // consumes the next argument and moves i past it.
        auto value = [&](std::string& out) {
            std::string name = arg;
            if (std::size_t eq = arg.find('='); eq != std::string::npos) {
                out = arg.substr(eq + 1);
                return true;
            }
            if (i + 1 >= arguments.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        // Matches the name alone or followed by "=", so "--modex" does not count as "--mode".
        auto is = [&](const char* name) { return arg == name || arg.rfind(std::string(name) + "=", 0) == 0; };
        // Flag options are compared exactly, so "--headless=1" ends as an unknown option.
        if (arg == "--headless") {
            line.Headless = true;
        } else if (arg == "--init-database") {
            line.InitDatabase = true;
        } else if (arg == "--help" || arg == "-h") {
            line.Help = true;
        } else if (arg == "--version") {
            line.Version = true;
        } else if (is("--mode")) {
            std::string mode;
            if (!value(mode))
                return std::nullopt;
            if (mode == "police")
                line.Mode = PoliceMode;
            else if (mode == "doorlock")
                line.Mode = DoorlockMode;
            else if (mode == "member")
                line.Mode = MemberMode;
            else {
                error = "unknown mode: " + mode;
                return std::nullopt;
            }
        } else if (is("--device")) {
            std::string device;
            if (!value(device))
                return std::nullopt;
            if (device != "simulator") {
                error = "unknown device: " + device;
                return std::nullopt;
            }
            line.Simulator = true;
        } else if (is("--reader-library")) {
            if (!value(line.ReaderLibrary))
                return std::nullopt;
            // "--reader-library=" gives an empty path, which is refused here; an empty "--mode="
            // reaches the unknown-mode error instead.
            if (line.ReaderLibrary.empty()) {
                error = "--reader-library needs a path";
                return std::nullopt;
            }
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    return line;
}

// directory is joined by plain concatenation, so it needs its trailing separator: "/srv/t/" gives
// "/srv/t/Option.ini". Both option readers load that same file.
void InitializeModules(const std::string& directory) {
    police::Option = std::make_unique<police::TOption>(directory + "Option.ini");
    police::Option->Load();
    core::LogFile = std::make_unique<core::TLogFile>(core::DailyLogFileName(directory));
    core::SysOption = std::make_unique<core::TSysOption>(directory + "Option.ini");
    core::SysOption->Load();
    doorlock::DoorlockRecordManager = std::make_unique<doorlock::TDoorlockRecordManager>();
    doorlock::DoorlockRecordManager->Open(doorlock::DatabaseFileName(directory));
}

void FinalizeModules(bool workersStopped) {
    if (!workersStopped) {
        // Workers still running keep using these; they die with the process instead.
        (void)doorlock::DoorlockRecordManager.release();
        (void)core::LogFile.release();
        (void)police::Option.release();
        return;
    }
    // Only with every worker finished are the record manager, the log and the police options
    // destroyed.
    doorlock::DoorlockRecordManager.reset();
    core::LogFile.reset();
    police::Option.reset();
}

// The mode is set even for a null device, which leaves the current slot as it was.
void EnterPoliceInterface(police::TBasePolice* device) {
    InterfaceMode = PoliceMode;
    if (device)
        police::PoliceDevice = device;
}

void EnterDoorlockInterface(doorlock::TBaseDoorlock* device) {
    InterfaceMode = DoorlockMode;
    if (device)
        doorlock::DoorlockDevice = device;
}

void EnterMemberInterface(member::TBaseMember* device) {
    InterfaceMode = MemberMode;
    if (device)
        member::MemberDevice = device;
}

namespace {

// Each memo line goes out as UTF-8 with a newline and is flushed at once, so it shows up even when
// standard output is a pipe.
void WriteConsoleLine(const std::u16string& line) {
    std::string utf8 = core::Utf16UnitsToUtf8(line) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

} // namespace

#ifndef _WIN32
namespace {
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// sigwait takes the signal only while it is blocked in every thread, so BlockStopSignals must run
// before any other thread starts; an error return simply waits again.
void WaitForStopSignal() {
    sigset_t set = StopSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
}
} // namespace

// Blocks SIGINT and SIGTERM in the calling thread; threads it creates afterwards inherit the mask.
void BlockStopSignals() {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
#else
namespace {
// Set by the handler and polled every 100 ms, so a stop can take up to that long to be noticed.
volatile std::sig_atomic_t StopRequested = 0;
void OnStopSignal(int) {
    StopRequested = 1;
}
void WaitForStopSignal() {
    while (!StopRequested)
        Sleep(100);
}
} // namespace

void BlockStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}
#endif

// Even when the start fails the host is stopped, so workersStopped is set and the stop line
// printed; the result is 1 then, and 0 after a signal even if workers outlived the wait.
int RunHeadless(bool& workersStopped) {
    core::SetProcessFormats();
    TInterfaceHost host(WriteConsoleLine, nullptr);
    if (std::optional<std::string> error = host.StartServer()) {
        std::cerr << "tolvane-server: " << *error << std::endl;
        workersStopped = host.StopServer();
        return 1;
    }
    WaitForStopSignal();
    workersStopped = host.StopServer();
    if (!workersStopped)
        std::cerr << "tolvane-server: " << StopTimeoutMessage() << std::endl;
    return 0;
}

} // namespace app
