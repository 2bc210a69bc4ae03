#pragma once
// Every message box of the program goes through here, so that tests can answer them without blocking.
#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace gui {

struct TMessageBoxCall {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

/// Shows a modal message box with one OK button.
void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text);
/// The toolkit's error box for an error raised by a window action: the application title as caption.
void ShowError(QWidget* parent, const QString& text);

/// The application title (the mode's title once the main window has set it): the caption of the
/// error box and of the simple message box.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();
/// The toolkit's simple message box: the application title as caption, one OK button.
void ShowSimpleMessage(QWidget* parent, const QString& text);

/// Shows an error raised by a window action in the error box.
void ShowActionError(QWidget* parent, const std::exception& error);

/// Runs a window action; an error it raises is shown in the error box and the window stays.
template <class F> void RunAction(QWidget* parent, F&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        ShowActionError(parent, error);
    }
}

/// Test seam: while set, message boxes are handed to it instead of being shown.
void SetMessageBoxSeam(std::function<void(const TMessageBoxCall&)> seam);

} // namespace gui
