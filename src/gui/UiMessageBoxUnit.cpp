/*
 * Routes every message box through one function, which a test seam can take over, and keeps the
 * caption shared by the error and simple boxes.
 */
#include "gui/UiMessageBoxUnit.h"

#include "gui/UiTextUnit.h"

namespace gui {

namespace {
// Empty until SetMessageBoxSeam sets it; boxes are shown for real while it stays empty.
std::function<void(const TMessageBoxCall&)> Seam;
// Used as the caption until SetApplicationTitle replaces it.
QString Title = QStringLiteral("tolvane-server");
} // namespace

void SetApplicationTitle(const QString& title) {
    Title = title;
}

QString ApplicationTitle() {
    return Title;
}

void ShowSimpleMessage(QWidget* parent, const QString& text) {
    ShowMessage(parent, QMessageBox::NoIcon, Title, text);
}

void SetMessageBoxSeam(std::function<void(const TMessageBoxCall&)> seam) {
    Seam = std::move(seam);
}

void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    // With a seam set, no box is created and the call returns at once, so the parent is not used.
    if (Seam) {
        Seam({icon, caption, text});
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowError(QWidget* parent, const QString& text) {
    ShowMessage(parent, QMessageBox::Critical, Title, text);
}

void ShowActionError(QWidget* parent, const std::exception& error) {
    ShowError(parent, FromAnsi(error.what()));
}

} // namespace gui
