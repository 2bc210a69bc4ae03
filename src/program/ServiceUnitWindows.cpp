/*
 * Runs the Windows service commands. --install-service registers this executable with the service
 * manager under a name per mode, with a command line that runs it again with --service, the mode
 * and, when one is given, the data folder. --uninstall-service asks that service to stop and then
 * deletes it. --service hands the process to the service dispatcher, whose ServiceMain reports
 * start-pending, runs ServeHeadless, reports running from its ready callback and reports stopped
 * with its exit code. Serve sets the command line and folder in file-level globals before the
 * dispatcher starts, because ServiceMain reads them on the dispatcher's thread.
 */
#include "program/ServiceUnit.h"

#include "core/TextCodecUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ProgramUnit.h"
#include "program/StopRequestUnit.h"

#include <optional>
#include <ostream>
#include <string>

#include <windows.h>

namespace program {

namespace {

// Converts the ANSI string to UTF-16 and copies its units one for one into a wstring, which holds
// 16-bit units on Windows.
std::wstring Wide(const std::string& ansi) {
    const std::u16string wide = core::AnsiToUtf16(ansi);
    return std::wstring(wide.begin(), wide.end());
}

// Does the reverse of Wide's unit copy, then encodes the units as UTF-8 for the output streams.
std::string Utf8(const std::wstring& wide) {
    return core::Utf16UnitsToUtf8(std::u16string(wide.begin(), wide.end()));
}

// Install and Uninstall both build the name here, so each mode has its own service. Mode "police"
// gives TolvaneOstrel-police.
std::wstring ServiceName(const TModeDescriptor& mode) {
    return Wide("TolvaneOstrel-" + std::string(mode.Name));
}

// Turns a Win32 error code into the system's message, without its trailing CR, LF or full stop,
// and appends the code. Code 5 gives the access-denied text followed by " (5)".
std::string Reason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string wide(text, text + n);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == u'\r' || wide.back() == u'\n' || wide.back() == u'.'))
        wide.pop_back();
    return core::Utf16UnitsToUtf8(wide) + " (" + std::to_string(code) + ")";
}

// Closes the owned service-manager or service handle when it goes out of scope, so no early return
// leaks one. It cannot be copied, so only one owner can close a handle.
class TServiceHandle {
public:
    explicit TServiceHandle(SC_HANDLE handle) : Handle(handle) {}
    ~TServiceHandle() {
        if (Handle)
            CloseServiceHandle(Handle);
    }
    TServiceHandle(const TServiceHandle&) = delete;
    TServiceHandle& operator=(const TServiceHandle&) = delete;
    SC_HANDLE Handle;
};

// Every failure path reports through here: one line on `errors` and process result 1.
int Failed(std::ostream& errors, const std::string& what, DWORD code) {
    errors << "tolvane-server: " << what << ": " << Reason(code) << std::endl;
    return 1;
}

/// One command-line argument, quoted the way CommandLineToArgvW and the C run-time read it back.
std::wstring Quoted(const std::wstring& argument) {
    // Backslashes are counted, not written, until the next character shows what they mean. Before
    // a quote they are doubled and one more escapes the quote, so a"b becomes "a\"b" and a\"b
    // becomes "a\\\"b". Before any other character they stay as they are.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the path does not fit, GetModuleFileNameW fills the whole buffer and returns its
        // size. The buffer then doubles (260, 520, ...) until the returned length is smaller than
        // the buffer.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

int Install(const TCommandLine& line, std::ostream& out, std::ostream& errors) {
    std::wstring command =
        Quoted(ExecutablePath()) + L" --service --mode " + Wide(std::string(line.Mode->Name));
    if (!line.DataDirectory.empty()) {
        // Absolute: the service starts in the system folder.
        const std::optional<std::string> folder = UseDataDirectory(line, errors);
        if (!folder)
            return 1;
        std::wstring wide = Wide(*folder);
        if (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/'))
            wide.pop_back();
        command += L" --data-dir " + Quoted(wide);
    }
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager.Handle) {
        const DWORD code = GetLastError();
        return Failed(errors, "cannot open the service manager", code);
    }
    const std::wstring name = ServiceName(*line.Mode);
    const std::wstring display =
        L"TolvaneOstrel interface server (" + Wide(std::string(line.Mode->Name)) + L")";
    // The service starts automatically with the system and runs `command` as its own process. It
    // fails, for example, when a service of this name already exists.
    const TServiceHandle service(CreateServiceW(manager.Handle, name.c_str(), display.c_str(),
                                                SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                                SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                                nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service.Handle) {
        const DWORD code = GetLastError();
        return Failed(errors, "cannot install the service " + Utf8(name), code);
    }
    out << "Installed the service " << Utf8(name) << ": " << Utf8(command) << std::endl;
    return 0;
}

int Uninstall(const TCommandLine& line, std::ostream& out, std::ostream& errors) {
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.Handle) {
        const DWORD code = GetLastError();
        return Failed(errors, "cannot open the service manager", code);
    }
    const std::wstring name = ServiceName(*line.Mode);
    const std::string named = Utf8(name);
    const TServiceHandle service(
        OpenServiceW(manager.Handle, name.c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service.Handle) {
        const DWORD code = GetLastError();
        return Failed(errors, "cannot open the service " + named, code);
    }
    // A running service is asked to stop first; it is removed once it has stopped.
    SERVICE_STATUS status = {};
    // The result is not checked, so a service that is already stopped still gets deleted.
    ControlService(service.Handle, SERVICE_CONTROL_STOP, &status);
    if (!DeleteService(service.Handle)) {
        const DWORD code = GetLastError();
        return Failed(errors, "cannot remove the service " + named, code);
    }
    out << "Removed the service " << named << std::endl;
    return 0;
}

// The service's state, shared by its main function and its control handler.
SERVICE_STATUS_HANDLE StatusHandle = nullptr;
const TCommandLine* ServiceLine = nullptr;
std::string ServiceDirectory;

void Report(DWORD state, DWORD exitCode = 0) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop and shutdown controls are accepted only while running. No control is accepted during
    // the pending states or after the stop.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    if (exitCode != 0) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = exitCode;
    }
    // Requests being served get up to 5 seconds at a stop; the start opens the device and the port.
    status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 30000 : 0;
    static DWORD checkPoint = 0;
    // Each pending report gets a higher checkpoint, and this counter is shared by start and stop.
    // Start-pending gets 1 and the later stop-pending gets 2, which tells the manager that
    // progress is being made.
    status.dwCheckPoint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? ++checkPoint : 0;
    SetServiceStatus(StatusHandle, &status);
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // Stop-pending is reported before RequestStop, so the manager sees the change even while
        // the stop is still under way.
        Report(SERVICE_STOP_PENDING);
        // The same request as Ctrl+C at the console: the listener stops in the normal order.
        RequestStop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    // An own-process service may register with an empty name. Without a status handle no report
    // can be made, so the function returns without serving.
    StatusHandle = RegisterServiceCtrlHandlerExW(L"", OnServiceControl, nullptr);
    if (!StatusHandle)
        return;
    Report(SERVICE_START_PENDING);
    // ServeHeadless blocks until the stop. The lambda reports running only once the server is
    // ready, and its return code becomes the service-specific exit code.
    const int code = ServeHeadless(*ServiceLine, ServiceDirectory, [] { Report(SERVICE_RUNNING); });
    Report(SERVICE_STOPPED, static_cast<DWORD>(code));
}

int Serve(const TCommandLine& line, std::ostream& errors) {
    const std::optional<std::string> folder = UseDataDirectory(line, errors);
    if (!folder)
        return 1;
    // StartServiceCtrlDispatcherW blocks until the service has stopped, so `line` outlives
    // ServiceMain's use of this pointer.
    ServiceLine = &line;
    ServiceDirectory = *folder;
    // An own-process service: the name in the table is not looked at.
    wchar_t empty[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{empty, ServiceMain}, {nullptr, nullptr}};
    // The dispatcher fails when the process was not started by the service manager, for example
    // when --service is typed at a console.
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD code = GetLastError();
        return Failed(errors, "--service runs only when the service manager starts it", code);
    }
    return 0;
}

} // namespace

// Install takes precedence over uninstall. Only with neither flag set does the process run as the
// service.
int RunServiceCommand(const TCommandLine& line, std::ostream& out, std::ostream& errors) {
    if (line.InstallService)
        return Install(line, out, errors);
    if (line.UninstallService)
        return Uninstall(line, out, errors);
    return Serve(line, errors);
}

} // namespace program
