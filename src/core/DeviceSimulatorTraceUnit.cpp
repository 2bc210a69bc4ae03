#include "core/DeviceSimulatorTraceUnit.h"

#include "core/OwnerOnlyFileUnit.h"

#include <fcntl.h>

namespace core {

void AppendSimulatorTrace(const std::string& dir, const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    line += "\r\n";
    int fd = OpenOwnerOnly(dir + "DeviceSimulator.log", O_WRONLY | O_APPEND);
    if (fd < 0)
        return;
    // One write of the whole line keeps it whole next to other writers of the same file.
    WriteAll(fd, line);
    CloseFile(fd);
}

} // namespace core
