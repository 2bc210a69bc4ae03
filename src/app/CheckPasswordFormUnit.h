#pragma once
class QWidget;

namespace app {

/// Asks for the administrator password; true when the dialog ended with OK.
bool CheckPassword(QWidget* owner);

} // namespace app
