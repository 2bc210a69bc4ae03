#pragma once
// What every card device has in common, whatever the mode: its own settings and a name to show.
#include <string>

namespace core {

class TDevice {
public:
    virtual ~TDevice() = default;
    /// Shows and stores the device's own settings (main thread).
    virtual void Configure() = 0;
    /// What the device is, to show (code page 936): the driver's name, the reader library; may be empty.
    virtual std::string Name() const { return {}; }
};

} // namespace core
