/*
 * Scoped guards set police mode's process-wide option, reader slot and interface mode for one
 * test, and their destructors clear them again.
 */
#include "support/PoliceTestSupport.h"

#include "app/InterfaceModeUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/OptionUnit.h"

namespace testsupport {

TScopedPoliceOption::TScopedPoliceOption(const std::string& dir, const char* portName) {
    police::Option = std::make_unique<police::TOption>(dir + "Option.ini");
    // Load runs before the port override, so a given portName wins over the value in the file.
    police::Option->Load();
    if (portName)
        police::Option->SetPortName(portName);
}

TScopedPoliceOption::~TScopedPoliceOption() {
    police::Option.reset();
}

TScopedPoliceDevice::TScopedPoliceDevice(police::TBasePolice* device) {
    app::InterfaceMode = app::PoliceMode;
    police::PoliceDevice = device;
}

TScopedPoliceDevice::~TScopedPoliceDevice() {
    police::PoliceDevice = nullptr;
    app::InterfaceMode = 0;
}

} // namespace testsupport
