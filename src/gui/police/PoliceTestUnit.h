#pragma once
// Police mode's Test action: one card read, its guest fragment in a message box.
class QWidget;

namespace program {
class TServices;
}

namespace police {

/// Reads the card on the services' reader (none: nothing happens) and shows the <Guest> fragment. A
/// failed read has already been logged by the reader; nothing is shown then.
void ExecutePoliceTest(QWidget* owner, program::TServices& services);

} // namespace police
