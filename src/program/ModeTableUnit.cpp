/*
 * Holds the fixed table of interface modes, each pairing a port option, a device factory, a
 * handler factory and its HTTP operations. A device factory builds a simulator, loads a driver
 * library and records the outcome in the services, or returns null when no library is named.
 * Handler factories wrap the mode's message handler with the services through Serve. Lookups scan
 * the table in order, so the first entry wins.
 */
#include "program/ModeTableUnit.h"

#include "core/DriverLibraryUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/doorlock/DoorlockHttpUnit.h"
#include "modes/doorlock/DoorlockMessageHandlerUnit.h"
#include "modes/doorlock/DoorlockSimulatorUnit.h"
#include "modes/member/MemberHttpUnit.h"
#include "modes/member/MemberMessageHandlerUnit.h"
#include "modes/member/MemberSimulatorUnit.h"
#include "modes/police/PoliceHttpUnit.h"
#include "modes/police/PoliceMessageHandlerUnit.h"
#include "program/ServicesUnit.h"

namespace program {

namespace {

/// A handler that keeps the services alive; it goes before them.
core::TRequestHandler Serve(const std::shared_ptr<TServices>& services,
                            std::unique_ptr<core::TMessageHandler> handler) {
    // Members are destroyed in reverse order, so Handler goes before Services; the handler is
    // built over references into the services, such as the log and the device, and must not
    // outlive them.
    struct TBound {
        std::shared_ptr<TServices> Services;
        std::unique_ptr<core::TMessageHandler> Handler;
    };
    auto bound = std::make_shared<TBound>(TBound{services, std::move(handler)});
    return [bound](const std::string& request) {
        ++bound->Services->RequestsServed;
        return bound->Handler->HandleMessage(request);
    };
}

std::unique_ptr<core::TDevice> CreateReader(const TDeviceChoice& choice, TServices& services) {
    // The reader is built whatever the choice's Simulator or DevicePath say; only ReaderLibrary
    // and ReaderDialog are taken from the choice.
    return std::make_unique<police::TRoutonPolice>(choice.ReaderLibrary, services.ProgramDirectory,
                                                   *services.ReaderPort, *services.Log, choice.ReaderDialog);
}

core::TRequestHandler PoliceHandler(const std::shared_ptr<TServices>& services) {
    return Serve(services, std::make_unique<police::TPoliceMessageHandler>(
                               *services->Log, services->DeviceAs<police::TBasePolice>()));
}

/// The driver library the command line or else Option.ini names, as a path; empty for none.
std::string DriverFile(const TDeviceChoice& choice, const std::string& configured,
                       const TServices& services) {
    // A command-line path wins over the Option.ini one; the program directory is passed along for
    // DriverPath to resolve against.
    return core::DriverPath(choice.DevicePath.empty() ? configured : choice.DevicePath,
                            services.ProgramDirectory);
}

/// Loads the driver library `file` with `load`; reports what happened in the log and the services.
template <class F>
std::unique_ptr<core::TDevice> LoadDriver(const std::string& file, TServices& services,
                                          std::u16string_view kind, F load) {
    std::string reason;
    // The loader fills reason on failure; it ends up in brackets after the file name in the
    // report.
    auto device = load(reason);
    if (!device) {
        services.DeviceReport = core::Ansi(kind) + core::Ansi(u"驱动加载失败: ") + file + " (" + reason + ")";
        // A failure does not stop start-up: the mode runs with an empty device slot, and
        // RunHeadless prints this report to standard error.
        services.DeviceFailed = true;
    } else {
        services.DeviceReport =
            core::Ansi(kind) + core::Ansi(u"驱动已加载: ") + device->Name() + " (" + file + ")";
    }
    // Both outcomes are logged, and StartServer repeats the report as a memo line.
    services.Log->Write(services.DeviceReport);
    return device;
}

std::unique_ptr<core::TDevice> CreateEncoder(const TDeviceChoice& choice, TServices& services) {
    const int wait = services.Options->DoorlockDeviceWaitSeconds;
    // The simulator takes precedence over any driver path, and no DeviceReport is written for it.
    if (choice.Simulator)
        return std::make_unique<doorlock::TDoorlockSimulator>(services.Directory, wait);
    const std::string file = DriverFile(choice, services.Options->DoorlockDriverLibrary, services);
    // No library named anywhere: the slot stays empty and DeviceReport is left as it was.
    if (file.empty())
        return nullptr;
    return LoadDriver(file, services, u"门锁", [&](std::string& reason) {
        return doorlock::LoadDoorlockDriver(file, services.Directory, *services.Log, wait, reason);
    });
}

core::TRequestHandler DoorlockHandler(const std::shared_ptr<TServices>& services) {
    const doorlock::TCardIssuer issuer(*services->Options, services->Store.get(),
                                       services->DeviceAs<doorlock::TBaseDoorlock>());
    return Serve(services, std::make_unique<doorlock::TDoorlockMessageHandler>(*services->Log, issuer));
}

std::unique_ptr<core::TDevice> CreateMemberDevice(const TDeviceChoice& choice, TServices& services) {
    const int wait = services.Options->MemberDeviceWaitSeconds;
    if (choice.Simulator)
        return std::make_unique<member::TMemberSimulator>(services.Directory, wait);
    const std::string file = DriverFile(choice, services.Options->MemberDriverLibrary, services);
    if (file.empty())
        return nullptr;
    return LoadDriver(file, services, u"会员卡", [&](std::string& reason) {
        return member::LoadMemberDriver(file, services.Directory, *services.Log, wait, reason);
    });
}

core::TRequestHandler MemberHandler(const std::shared_ptr<TServices>& services) {
    return Serve(services, std::make_unique<member::TMemberMessageHandler>(
                               *services->Log, services->DeviceAs<member::TBaseMember>()));
}

// The order matters: DefaultMode takes the first entry, the usage text lists modes in this order,
// and FindHttpMode returns the first mode that claims a path.
const TModeDescriptor Modes[] = {
    {"police", u"TolvaneOstrel公安接口", u"公安接口监听服务器已经启动...", &core::TSysOption::PolicePortNo,
     CreateReader, PoliceHandler, police::HttpOperations},
    {"doorlock", u"TolvaneOstrel门锁接口", u"门锁接口监听服务器已经启动...",
     &core::TSysOption::DoorlockPortNo, CreateEncoder, DoorlockHandler, doorlock::HttpOperations},
    {"member", u"TolvaneOstrel会员卡接口", u"会员卡接口监听服务器已经启动...",
     &core::TSysOption::MemberPortNo, CreateMemberDevice, MemberHandler, member::HttpOperations},
};

} // namespace

std::span<const TModeDescriptor> InterfaceModes() {
    return Modes;
}

const TModeDescriptor* FindMode(std::string_view name) {
    for (const TModeDescriptor& mode : Modes)
        if (mode.Name == name)
            return &mode;
    return nullptr;
}

const TModeDescriptor& DefaultMode() {
    return Modes[0];
}

const TModeDescriptor* FindHttpMode(std::string_view path) {
    for (const TModeDescriptor& mode : Modes)
        for (const core::TJsonOperation& operation : mode.HttpOperations())
            if (operation.Path == path)
                return &mode;
    return nullptr;
}

std::uint16_t ModePort(const TModeDescriptor& mode, const TServices& services) {
    // Reads the option through the descriptor's member pointer: for police that is PolicePortNo,
    // for doorlock DoorlockPortNo.
    return static_cast<std::uint16_t>(services.Options.get()->*mode.PortNo);
}

} // namespace program
