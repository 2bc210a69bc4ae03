#pragma once
// The program's spine: command line, process-wide objects in their order, the mode entry routines,
// and the headless runner.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace police {
class TBasePolice;
}
namespace doorlock {
class TBaseDoorlock;
}
namespace member {
class TBaseMember;
}

namespace app {


struct TCommandLine {
    std::int32_t Mode = 2; // police
    bool Headless = false;
    bool Simulator = false; // --device simulator
    std::string ReaderLibrary;
    bool InitDatabase = false;
    bool Help = false;
    bool Version = false;
};

/// Parses the arguments after the program name; nothing with an error text for a bad option or value.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);
std::string Usage();
/// "1.0.0.0"
std::string VersionText();

/// Start-up steps 1-4: Option, LogFile, SysOption, DoorlockRecordManager, all for files in `directory`.
void InitializeModules(const std::string& directory);
/// Shut-down: DoorlockRecordManager, then LogFile. When workers outlived the stop wait nothing is
/// freed, so that they never use a released object.
void FinalizeModules(bool workersStopped);

/// Entry routines: set InterfaceMode and put the device (when not null) into the mode's slot.
void EnterPoliceInterface(police::TBasePolice* device);
void EnterDoorlockInterface(doorlock::TBaseDoorlock* device);
void EnterMemberInterface(member::TBaseMember* device);

/// Serves without a window: memo lines on standard output, SIGINT or SIGTERM stop the listener.
/// Returns the exit code: 0, or 1 when the port cannot be opened; `workersStopped` tells whether every
/// worker ended within the stop wait. Call BlockStopSignals() first, before any thread starts.
int RunHeadless(bool& workersStopped);
void BlockStopSignals();

} // namespace app
