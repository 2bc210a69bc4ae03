#pragma once
// How the headless server is asked to stop: SIGINT, SIGTERM or SIGHUP on POSIX systems; Ctrl+C,
// Ctrl+Break, closing the console, log-off or shut-down on Windows.

namespace program {

/// Call before any thread starts: from then on a stop request is only noted, never ends the process.
void BlockStopRequests();

/// Asks for a stop as the signals and console events do (the Windows service's stop control).
void RequestStop();

/// Returns once a stop has been asked for (also one asked for before the call).
void WaitForStopRequest();

} // namespace program
