#pragma once
// Police mode's process-wide objects for one test.
#include <string>

namespace police {
class TBasePolice;
}

namespace testsupport {

/// Installs a process-wide reader port option for dir + "Option.ini" (loaded, or set to `portName`
/// when given) and removes it when it goes.
class TScopedPoliceOption {
public:
    explicit TScopedPoliceOption(const std::string& dir, const char* portName = nullptr);
    ~TScopedPoliceOption();
};

/// Police mode with `device` in the reader slot; restores mode 0 and an empty slot when it goes.
class TScopedPoliceDevice {
public:
    explicit TScopedPoliceDevice(police::TBasePolice* device);
    ~TScopedPoliceDevice();
};

} // namespace testsupport
