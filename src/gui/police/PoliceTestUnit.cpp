/*
 * Runs police mode's Test action with a single card read.
 */
#include "gui/police/PoliceTestUnit.h"

#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "modes/police/BasePoliceUnit.h"
#include "program/ServicesUnit.h"

namespace police {

void ExecutePoliceTest(QWidget* owner, program::TServices& services) {
    // A missing reader, or a read that returns null, shows nothing.
    if (TBasePolice* reader = services.DeviceAs<TBasePolice>())
        if (std::unique_ptr<TGuest> guest = reader->ReadCard())
            gui::ShowSimpleMessage(owner, gui::FromAnsi(GuestToXml(*guest)));
}

} // namespace police
