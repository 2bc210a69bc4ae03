#pragma once
// The trace of a simulated device: one line per call in DeviceSimulator.log, fields TAB-separated.
#include <string>
#include <vector>

namespace core {

/// The folder of a simulator that cannot be told one (the reader maker's functions take none); the
/// program sets it to its data folder, tests to their own.
inline constexpr char SimulatorDirectoryVariable[] = "TOLVANE_SIMULATOR_DIR";

/// Appends `fields` joined by TAB plus CR LF to `dir` + "DeviceSimulator.log" in one write.
/// A trace line that cannot be written is dropped.
void AppendSimulatorTrace(const std::string& dir, const std::vector<std::string>& fields);

} // namespace core
