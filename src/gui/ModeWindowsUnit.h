#pragma once
// The window side of the interface modes: what the main window's Test action opens in each mode. A
// new mode adds its entry here beside its descriptor in the table of modes.
#include <string_view>

class QWidget;

namespace program {
class TServices;
}

namespace gui {

struct TModeWindows {
    /// The mode's name, as in the table of modes.
    std::string_view Mode;
    /// The Test action: drives the mode's device by hand.
    void (*Test)(QWidget* owner, program::TServices& services);
};

/// The window side of the mode of that name, or null.
const TModeWindows* FindModeWindows(std::string_view mode);

} // namespace gui
