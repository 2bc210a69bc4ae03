/*
 * Maps each mode name to the Test action the main window runs for it.
 */
#include "gui/ModeWindowsUnit.h"

#include "gui/doorlock/DoorlockTestFormUnit.h"
#include "gui/member/MemberTestFormUnit.h"
#include "gui/police/PoliceTestUnit.h"

namespace gui {

namespace {

const TModeWindows Windows[] = {
    {"police", police::ExecutePoliceTest},
    {"doorlock", doorlock::ExecuteDoorlockTest},
    {"member", member::ExecuteMemberTest},
};

} // namespace

// A linear search for an exact name match; the first entry found wins, and an unknown name gives
// null.
const TModeWindows* FindModeWindows(std::string_view mode) {
    for (const TModeWindows& windows : Windows)
        if (windows.Mode == mode)
            return &windows;
    return nullptr;
}

} // namespace gui
