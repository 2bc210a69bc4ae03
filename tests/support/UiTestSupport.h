#pragma once
// Window test fixtures: answering modal dialogs and message boxes so that no test blocks.
#include "gui/UiMessageBoxUnit.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

/// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

/// Hands every modal dialog that opens while it lives to the next queued step; the step runs
/// inside the dialog's own event loop. A dialog that stays open after its step goes to the next
/// step. With no step left, a dialog is closed (rejected) unasked, so nothing ever blocks; its title
/// is still recorded in Seen.
class TModalDriver {
public:
    using TStep = std::function<void(QWidget* dialog)>;

    TModalDriver();
    ~TModalDriver();
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;

    TModalDriver& Then(TStep step);
    /// The window title of the dialog met by each step, then of each dialog closed unasked.
    std::vector<QString> Seen;
    std::size_t Pending() const { return Steps.size(); }

private:
    void Poll();

    QTimer Timer;
    std::deque<TStep> Steps;
};

/// Records the message boxes instead of showing them.
class TMessageRecorder {
public:
    TMessageRecorder();
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    std::vector<gui::TMessageBoxCall> Calls;
};

/// The child of `parent` with this object name; throws when there is none.
template <class T> T* Child(const QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        throw std::logic_error(std::string("no child named ") + name);
    return child;
}

/// Object names of the window's controls that Tab visits, in order, starting after the window.
std::vector<QString> TabOrder(QWidget* window);

/// Clicks the push button of that name with the mouse, as a user would (the button takes the focus).
void ClickButton(QWidget* dialog, const char* name);
/// Types `text` into the line edit of that name, replacing what it held.
void SetEditText(QWidget* dialog, const char* name, const QString& text);

} // namespace testsupport
