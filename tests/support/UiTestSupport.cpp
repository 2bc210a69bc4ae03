/*
 * Keeps window tests from blocking on modal windows. TModalDriver's 5 ms timer also fires inside a
 * dialog's nested event loop, so each tick finds the active modal widget, records its title and
 * either hands it to the next queued step or dismisses it. TMessageRecorder routes the message box
 * seam into Calls while it lives and clears the seam when it goes.
 */
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace testsupport {

TModalDriver::TModalDriver() {
    Timer.setInterval(5);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start();
}

TModalDriver::~TModalDriver() {
    Timer.stop();
}

TModalDriver& TModalDriver::Then(TStep step) {
    Steps.push_back(std::move(step));
    return *this;
}

void TModalDriver::Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    // A modal widget that is not yet shown is left for a later tick.
    if (!dialog || !dialog->isVisible())
        return;
    Seen.push_back(dialog->windowTitle());
    if (Steps.empty()) {
        if (auto* box = qobject_cast<QDialog*>(dialog))
            box->reject();
        else
            dialog->close();
        return;
    }
    // The step is popped before it runs, so a step that opens another modal dialog hands that
    // dialog to the following step instead of running itself again.
    TStep step = std::move(Steps.front());
    Steps.pop_front();
    step(dialog);
}

TMessageRecorder::TMessageRecorder() {
    gui::SetMessageBoxSeam([this](const gui::TMessageBoxCall& call) { Calls.push_back(call); });
}

TMessageRecorder::~TMessageRecorder() {
    gui::SetMessageBoxSeam(nullptr);
}

std::vector<QString> TabOrder(QWidget* window) {
    std::vector<QString> names;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->objectName().isEmpty())
            names.push_back(w->objectName());
    return names;
}

void ClickButton(QWidget* dialog, const char* name) {
    QTest::mouseClick(Child<QPushButton>(dialog, name), Qt::LeftButton);
}

void SetEditText(QWidget* dialog, const char* name, const QString& text) {
    QLineEdit* edit = Child<QLineEdit>(dialog, name);
    edit->setFocus();
    edit->setText(text);
}

} // namespace testsupport
