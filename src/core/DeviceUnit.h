#pragma once
// What every card device has in common, whatever the mode: its own settings.
namespace core {

class TDevice {
public:
    virtual ~TDevice() = default;
    /// Shows and stores the device's own settings (main thread).
    virtual void Configure() = 0;
};

} // namespace core
