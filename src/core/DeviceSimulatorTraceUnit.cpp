#include "core/DeviceSimulatorTraceUnit.h"

#include <cstdio>

namespace core {

void AppendSimulatorTrace(const std::string& dir, const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    line += "\r\n";
    std::FILE* file = std::fopen((dir + "DeviceSimulator.log").c_str(), "ab");
    if (!file)
        return;
    // One unbuffered write keeps a line whole next to other writers of the same file.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

} // namespace core
