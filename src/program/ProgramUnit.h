#pragma once
// The program's spine: command line, --init-database and the headless runner.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace program {

class TServices;
struct TModeDescriptor;

struct TCommandLine {
    /// The interface mode (default police).
    const TModeDescriptor* Mode = nullptr;
    bool Headless = false;
    bool Simulator = false; // --device simulator
    std::string DevicePath; // --device PATH
    std::string ReaderLibrary;
    /// --data-dir DIR as given; empty: the executable's folder.
    std::string DataDirectory;
    bool InitDatabase = false;
    bool CopyDatabase = false;
    /// --install-service MODE, --uninstall-service MODE (Mode is that mode), --service (Windows).
    bool InstallService = false;
    bool UninstallService = false;
    bool Service = false;
    /// --http-port N: the HTTP interface's port instead of HttpPortNo (0: off).
    std::optional<int> HttpPort;
    bool Help = false;
    bool Version = false;
};

/// Parses the arguments after the program name; nothing with an error text for a bad option or value.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);
std::string Usage();
/// What the command line says over Option.ini (--http-port), into the services' options.
void ApplyCommandLine(const TCommandLine& line, TServices& services);
/// "1.0.0.0"
std::string VersionText();

/// The data folder, of every file the program reads or writes (Option.ini, the daily log, Client.mdb,
/// the drivers' and simulators' settings and traces), with its trailing separator: --data-dir made
/// absolute, or the executable's folder. Also told to the libraries the program loads whose functions
/// take no folder (the reader maker's), as $TOLVANE_SIMULATOR_DIR unless that is set already. Nothing,
/// with the reason on `errors`, when the folder given is missing, not a folder or not writable. Call
/// before any thread starts.
std::optional<std::string> UseDataDirectory(const TCommandLine& line, std::ostream& errors);

/// --init-database: creates the record store Option.ini in `directory` chooses (Client.mdb, or the
/// tables in the PostgreSQL database) when it is missing and says what it did. Returns the exit code:
/// 0, or 1 (with the reason on `errors`) when it cannot.
int InitDatabase(const std::string& directory, std::ostream& out, std::ostream& errors);

/// --copy-database: copies both tables of Client.mdb in `directory` into the PostgreSQL database
/// Option.ini names, and says how many rows. Returns the exit code: 0, or 1 (with the reason on
/// `errors`) when no database is configured, a target table already holds rows, or it cannot.
int CopyDatabase(const std::string& directory, std::ostream& out, std::ostream& errors);

/// Serves without a window: memo lines on standard output, SIGINT, SIGTERM or SIGHUP stop the listener.
/// `listening` is called once the port is open. Returns the exit code: 0, or 1 when the port cannot
/// be opened. Call BlockStopSignals() first, before any thread starts.
int RunHeadless(const TModeDescriptor& mode, const std::shared_ptr<TServices>& services,
                const std::function<void()>& listening = {});
void BlockStopSignals();

/// The headless server of `line` with its data folder `directory` (from UseDataDirectory): the
/// services, the mode's device, then RunHeadless. Returns its exit code (1 also for a failure at
/// start, said on standard error).
int ServeHeadless(const TCommandLine& line, const std::string& directory,
                  const std::function<void()>& listening = {});

} // namespace program
