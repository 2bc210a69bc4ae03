#pragma once
// The table of interface modes. The command line, start-up, the headless runner, the main window and
// the listener's handler all go through it: a new mode is one descriptor here plus its folders.
#include "core/JsonFieldUnit.h"
#include "core/MessageHandlerUnit.h"
#include "core/SysOptionUnit.h"
#include "modes/police/RoutonPoliceUnit.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace core {
class TDevice;
}

namespace program {

class TServices;

/// What the command line and the window layer say about the device.
struct TDeviceChoice {
    /// --device simulator: the mode's simulated device.
    bool Simulator = false;
    /// --device PATH: the driver library to load instead of the one Option.ini names.
    std::string DevicePath;
    /// --reader-library: the ID-card reader library to load (empty: the default).
    std::string ReaderLibrary;
    /// The reader port dialog; the window layer installs it (none when headless).
    police::TRoutonPolice::TConfigureDialog ReaderDialog;
};

struct TModeDescriptor {
    /// The name on the command line (--mode).
    std::string_view Name;
    /// The main window's caption and the About box's title.
    std::u16string_view Title;
    /// The memo line when the listener starts.
    std::u16string_view StartLine;
    /// The listening port among the options.
    std::int32_t core::TSysOption::*PortNo;
    /// The device kind: the mode's device as chosen, or null for an empty slot.
    std::unique_ptr<core::TDevice> (*CreateDevice)(const TDeviceChoice& choice, TServices& services);
    /// The request handler over the services (device included); it keeps them alive.
    core::TRequestHandler (*CreateHandler)(const std::shared_ptr<TServices>& services);
    /// The mode's JSON operations on the HTTP interface.
    std::span<const core::TJsonOperation> (*HttpOperations)();
};

/// Every mode, in the order the usage text lists them.
std::span<const TModeDescriptor> InterfaceModes();
/// The mode of that command-line name, or null.
const TModeDescriptor* FindMode(std::string_view name);
/// Police mode: the program without arguments.
const TModeDescriptor& DefaultMode();

/// The mode whose JSON operations include `path`, or null.
const TModeDescriptor* FindHttpMode(std::string_view path);

/// The mode's listening port from the services' options.
std::uint16_t ModePort(const TModeDescriptor& mode, const TServices& services);

} // namespace program
