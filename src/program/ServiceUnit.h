#pragma once
// Running the headless server as a Windows service: registering it with the service manager,
// removing it, and serving under the service control dispatcher. Elsewhere these options are
// refused (exit code 2).
#include <iosfwd>

namespace program {

struct TCommandLine;

/// --install-service, --uninstall-service or --service as the command line asks. Returns the exit
/// code: 0; 1 with the reason on `errors`; 2 where there is no service manager.
int RunServiceCommand(const TCommandLine& line, std::ostream& out, std::ostream& errors);

} // namespace program
