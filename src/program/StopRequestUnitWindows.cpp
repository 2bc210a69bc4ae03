#include "program/StopRequestUnit.h"

#include <windows.h>

namespace program {

namespace {

// Manual-reset: a request made before the wait starts is kept.
HANDLE StopEvent() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    SetEvent(StopEvent());
    // For a closing console, log-off or shut-down the system ends the process as soon as this
    // returns: hold on, so that the listener stops in order; the process ends when the run does (or
    // when the system's own time for it runs out).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

void BlockStopRequests() {
    StopEvent();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RequestStop() {
    SetEvent(StopEvent());
}

void WaitForStopRequest() {
    WaitForSingleObject(StopEvent(), INFINITE);
}

} // namespace program
