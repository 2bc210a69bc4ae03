#include "program/ServiceUnit.h"

#include "program/ProgramUnit.h"

#include <ostream>

namespace program {

int RunServiceCommand(const TCommandLine& line, std::ostream&, std::ostream& errors) {
    const char* option = line.InstallService     ? "--install-service"
                         : line.UninstallService ? "--uninstall-service"
                                                 : "--service";
    // Here the system's own service manager runs the headless server (see the systemd unit).
    errors << "tolvane-server: " << option << " is not available on this system" << std::endl;
    return 2;
}

} // namespace program
