/*
 * Parses the command line, resolves the data folder, and runs either the one-shot database
 * commands or the headless server. A headless run goes ParseCommandLine, UseDataDirectory,
 * BlockStopSignals, then ServeHeadless. ServeHeadless builds the services, applies the command
 * line over the loaded options, creates the mode's device and hands over to RunHeadless.
 * RunHeadless starts a TInterfaceHost that writes to the console, blocks until a stop request,
 * then stops it. InitDatabase and CopyDatabase read Option.ini from the same folder and return
 * exit codes rather than throwing.
 */
#include "program/ProgramUnit.h"

#include "core/DateTimeUnit.h"
#include "core/DeviceSimulatorTraceUnit.h"
#include "core/ExecutableDirectoryUnit.h"
#include "core/IntegerTextUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/PostgresRecordStoreUnit.h"
#include "program/InterfaceHostUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "program/StopRequestUnit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace program {

std::string VersionText() {
    // The text is fixed at build time by the TOLVANE_VERSION macro.
    return TOLVANE_VERSION;
}

std::string Usage() {
    // Joins the mode names with '|' in table order, e.g. "police|doorlock|member", so a new mode
    // appears in the help without editing this text.
    std::string modes;
    for (const TModeDescriptor& mode : InterfaceModes())
        modes += (modes.empty() ? "" : "|") + std::string(mode.Name);
    return "Usage: tolvane-server [options]\n"
           "\n"
           "Serves the hotel system's card requests on the port of the chosen interface mode.\n"
           "Option.ini, the daily log and Client.mdb live beside the executable, or in the\n"
           "--data-dir folder; [DoorlockOption] Database= in Option.ini puts the door lock records\n"
           "in PostgreSQL instead.\n"
           "\n"
           "  --mode " +
           modes + "  interface mode (default " + std::string(DefaultMode().Name) +
           ")\n"
           "  --device simulator|PATH        door lock / member mode: the simulated device, or the\n"
           "                                 driver library to load (PATH beside the executable\n"
           "                                 when relative)\n"
           "  --reader-library PATH          police mode: the ID-card reader library to load\n"
           "  --data-dir DIR                 keep Option.ini, the logs, Client.mdb and the device\n"
           "                                 settings in DIR (an existing, writable folder) instead\n"
           "                                 of beside the executable\n"
           "  --http-port N                  also serve the HTTP interface on port N (0: off;\n"
           "                                 instead of [SysOption] HttpPortNo)\n"
           "  --headless                     no window; memo lines on standard output;\n"
           "                                 SIGINT/SIGTERM/SIGHUP stop the server\n"
           "  --init-database                create the record store if missing (Client.mdb in the\n"
           "                                 data folder, or the tables in the Database= one), then exit\n"
           "  --copy-database                copy Client.mdb's tables into the empty PostgreSQL\n"
           "                                 database Database= names, then exit\n"
           "  --install-service MODE         Windows: register the service TolvaneOstrel-MODE that\n"
           "                                 runs this program headless in MODE at system start\n"
           "                                 (with this --data-dir, if given)\n"
           "  --uninstall-service MODE       Windows: stop and remove the service TolvaneOstrel-MODE\n"
           "  --service                      Windows: run as the service (the service manager\n"
           "                                 starts the program so)\n"
           "  --help                         show this text\n"
           "  --version                      show the version\n";
}

std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    TCommandLine line;
    // Police comes from DefaultMode, unless a --mode or service option names another mode.
    line.Mode = &DefaultMode();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes a value from "--opt=value", or else from the next argument, advancing i so the
        // loop does not read that value as an option. Example: ["--http-port", "8080"] consumes
        // two arguments, while "--http-port=8080" consumes one.
        auto value = [&](std::string& out) {
            std::string name = arg;
            if (std::size_t eq = arg.find('='); eq != std::string::npos) {
                out = arg.substr(eq + 1);
                return true;
            }
            // An option at the end of the line without its value fails here, e.g. a lone trailing
            // "--data-dir".
            if (i + 1 >= arguments.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        // Matches only the bare option or its "=value" form, so "--modes" or "--device-x" fall
        // through to unknown option.
        auto is = [&](const char* name) { return arg == name || arg.rfind(std::string(name) + "=", 0) == 0; };
        if (arg == "--headless") {
            line.Headless = true;
        } else if (arg == "--init-database") {
            line.InitDatabase = true;
        } else if (arg == "--copy-database") {
            line.CopyDatabase = true;
        } else if (arg == "--help" || arg == "-h") {
            line.Help = true;
        } else if (arg == "--version") {
            line.Version = true;
        } else if (arg == "--service") {
            // Running as a service always implies headless.
            line.Service = true;
            line.Headless = true;
        } else if (is("--mode") || is("--install-service") || is("--uninstall-service")) {
            // These flags stay set once seen; a later --mode changes only which mode is used.
            line.InstallService = line.InstallService || is("--install-service");
            line.UninstallService = line.UninstallService || is("--uninstall-service");
            std::string mode;
            if (!value(mode))
                return std::nullopt;
            // Each of these options replaces the mode, so the last one on the line wins.
            line.Mode = FindMode(mode);
            if (!line.Mode) {
                error = "unknown mode: " + mode;
                return std::nullopt;
            }
        } else if (is("--device")) {
            std::string device;
            if (!value(device))
                return std::nullopt;
            // "--device=" yields an empty value and is refused; "simulator" is the only reserved
            // word, and anything else is kept as a path.
            if (device.empty()) {
                error = "--device needs simulator or a driver library path";
                return std::nullopt;
            }
            if (device == "simulator")
                line.Simulator = true;
            else
                line.DevicePath = device;
        } else if (is("--reader-library")) {
            if (!value(line.ReaderLibrary))
                return std::nullopt;
            if (line.ReaderLibrary.empty()) {
                error = "--reader-library needs a path";
                return std::nullopt;
            }
        } else if (is("--http-port")) {
            std::string port;
            if (!value(port))
                return std::nullopt;
            std::int32_t number = -1;
            // Accepts 0 to 65535, and 0 turns the HTTP interface off; "70000" or "abc" fails with
            // the value quoted.
            if (!core::TryStrToInt(port, number) || number < 0 || number > 65535) {
                error = "--http-port needs a port number (0-65535): " + port;
                return std::nullopt;
            }
            line.HttpPort = number;
        } else if (is("--data-dir")) {
            if (!value(line.DataDirectory))
                return std::nullopt;
            if (line.DataDirectory.empty()) {
                error = "--data-dir needs a folder";
                return std::nullopt;
            }
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    // Checked before the general count so that this pair gets its own message.
    if (line.InitDatabase && line.CopyDatabase) {
        error = "--init-database and --copy-database go one at a time";
        return std::nullopt;
    }
    // At most one of the five one-shot or service actions is allowed; --headless, --mode and the
    // other options may still accompany it.
    if (int(line.InitDatabase) + int(line.CopyDatabase) + int(line.InstallService) +
            int(line.UninstallService) + int(line.Service) >
        1) {
        error = "--install-service, --uninstall-service, --service and the database options go one at a time";
        return std::nullopt;
    }
    if ((line.InstallService || line.UninstallService) &&
        (!line.DevicePath.empty() || line.Simulator || !line.ReaderLibrary.empty())) {
        // The service's command line has no device: Option.ini names it (DriverLibrary=).
        error = "--install-service and --uninstall-service take no --device or --reader-library";
        return std::nullopt;
    }
    return line;
}

void ApplyCommandLine(const TCommandLine& line, TServices& services) {
    // Only an option actually given overrides Option.ini; "--http-port 0" is given, so it switches
    // HTTP off even when HttpPortNo is set.
    if (line.HttpPort)
        services.Options->HttpPortNo = *line.HttpPort;
}

namespace {

std::optional<std::string> DataDirectory(const TCommandLine& line, std::string& error) {
    // Without --data-dir, the executable's folder is used without the checks below.
    if (line.DataDirectory.empty())
        return core::ExecutableDirectory();
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute against the current folder and normalised, e.g. "data/../logs" run from /srv
    // becomes /srv/logs.
    const fs::path folder = fs::absolute(line.DataDirectory, ec).lexically_normal();
    const std::string named = "--data-dir " + line.DataDirectory + ": ";
    // A failure to make the path absolute is also reported as a missing folder.
    if (ec || !fs::exists(folder, ec)) {
        error = named + "no such folder";
        return std::nullopt;
    }
    if (!fs::is_directory(folder, ec)) {
        error = named + "not a folder";
        return std::nullopt;
    }
    if (!core::FolderIsWritable(folder.string())) {
        error = named + "not writable";
        return std::nullopt;
    }
    std::string text = folder.string();
    // The trailing separator lets callers append file names directly, as in directory +
    // "Option.ini"; a path that already ends in one is not doubled.
    if (text.back() != '/' && text.back() != '\\')
        text += '/';
    return text;
}

} // namespace

std::optional<std::string> UseDataDirectory(const TCommandLine& line, std::ostream& errors) {
    std::string error;
    std::optional<std::string> directory = DataDirectory(line, error);
    if (!directory) {
        errors << "tolvane-server: " << error << std::endl;
        return std::nullopt;
    }
    // A non-empty value already in the environment is kept; only an unset or empty variable is set
    // to the data folder.
    if (const char* set = std::getenv(core::SimulatorDirectoryVariable); !set || !*set)
        core::SetProcessEnvironment(core::SimulatorDirectoryVariable, *directory);
    return directory;
}

int InitDatabase(const std::string& directory, std::ostream& out, std::ostream& errors) {
    // The store logs only what it does at run time; creating it logs nothing.
    core::TLogFile log(core::DailyLogFileName(directory));
    core::TSysOption options(directory + "Option.ini");
    options.Load();
    // Problems in the options are reported but do not stop the command.
    ReportOptionsProblem(options, log, errors);
    std::unique_ptr<doorlock::TRecordStore> store = CreateRecordStore(directory, options, log);
    try {
        // Each of the three outcomes prints one line and returns 0; only a throw gives 1.
        switch (store->CreateTables()) {
        case doorlock::TCreateDatabaseResult::Created:
            out << "Created " << store->Location() << " with tables T_Room and T_IssueCardRecord.\n";
            break;
        case doorlock::TCreateDatabaseResult::TablesAdded:
            out << "Added the missing tables to " << store->Location()
                << "; existing tables left unchanged.\n";
            break;
        case doorlock::TCreateDatabaseResult::AlreadyExists:
            out << store->Location() << " already exists; left unchanged.\n";
            break;
        }
        return 0;
    } catch (const std::exception& failure) {
        errors << "tolvane-server: " << failure.what() << std::endl;
        return 1;
    }
}

int CopyDatabase(const std::string& directory, std::ostream& out, std::ostream& errors) {
    core::TSysOption options(directory + "Option.ini");
    options.Load();
    core::TLogFile log(core::DailyLogFileName(directory));
    ReportOptionsProblem(options, log, errors);
    const std::string target = core::Trim(options.DoorlockDatabase);
    // A Database= holding only whitespace counts as empty, so no store is opened and the exit code
    // is 1.
    if (target.empty()) {
        errors << "tolvane-server: --copy-database needs the PostgreSQL database to copy into: "
                  "[DoorlockOption] Database= in "
               << options.FileName << " is empty" << std::endl;
        return 1;
    }
    doorlock::TPostgresRecordStore store(log, target);
    // The source is always the local database file in the data folder, whatever Database= says.
    const std::string source = doorlock::DatabaseFileName(directory);
    try {
        doorlock::TCopyCounts counts = store.CopyFromSqlite(source);
        out << "Copied " << source << " to " << store.Location() << ":\n"
            << "  T_Room: " << counts.Rooms << " rows\n"
            << "  T_IssueCardRecord: " << counts.Records << " rows\n";
        return 0;
    } catch (const std::exception& failure) {
        errors << "tolvane-server: " << failure.what() << std::endl;
        return 1;
    }
}

namespace {

void WriteConsoleLine(const std::u16string& line) {
    // Converts each memo line to UTF-8, adds a newline and flushes at once, so lines appear
    // immediately when standard output is piped or redirected.
    std::string utf8 = core::Utf16UnitsToUtf8(line) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

} // namespace

void BlockStopSignals() {
    BlockStopRequests();
}

int RunHeadless(const TModeDescriptor& mode, const std::shared_ptr<TServices>& services,
                const std::function<void()>& listening) {
    core::SetProcessFormats();
    // A failed driver load is reported but does not stop the run; the listener starts without a
    // device.
    if (services->DeviceFailed)
        std::cerr << "tolvane-server: " << core::AnsiToUtf8(services->DeviceReport) << std::endl;
    TInterfaceHost host(mode, services, WriteConsoleLine);
    if (std::optional<std::string> error = host.StartServer()) {
        std::cerr << "tolvane-server: " << core::AnsiToUtf8(*error) << std::endl;
        // Stops whatever did start, for example the TCP listener when only the HTTP port failed,
        // before exiting with 1.
        host.StopServer();
        return 1;
    }
    // Called only once the listener, and the HTTP interface if enabled, have started, so a caller
    // waiting on it can connect at once.
    if (listening)
        listening();
    // Blocks this thread until a stop request arrives.
    WaitForStopRequest();
    // A stop that times out is reported but still exits with 0.
    if (!host.StopServer())
        std::cerr << "tolvane-server: " << StopTimeoutMessage() << std::endl;
    return 0;
}

int ServeHeadless(const TCommandLine& line, const std::string& directory,
                  const std::function<void()>& listening) {
    try {
        // Workers that outlive the stop wait hold the services through the listener's handler, so
        // nothing they use is freed when this reference goes.
        std::shared_ptr<TServices> services = BuildServices(directory);
        // Applied before the device and the host exist, so StartServer reads the HTTP port chosen
        // on the command line.
        ApplyCommandLine(line, *services);
        const TModeDescriptor& mode = *line.Mode;
        TDeviceChoice choice;
        choice.Simulator = line.Simulator;
        choice.DevicePath = line.DevicePath;
        choice.ReaderLibrary = line.ReaderLibrary;
        // May be null when no driver is named or the driver failed to load; the handler is then
        // built over an empty device slot.
        services->Device = mode.CreateDevice(choice, *services);
        return RunHeadless(mode, services, listening);
    } catch (const std::exception& failure) {
        // Exceptions from building the services or the device end here as exit code 1; RunHeadless
        // reports its own start failure by returning 1.
        std::cerr << "tolvane-server: " << failure.what() << std::endl;
        return 1;
    }
}

} // namespace program
