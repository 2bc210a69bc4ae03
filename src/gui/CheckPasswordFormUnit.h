#pragma once
// The administrator password prompt that guards closing the main window, the options and the
// password change.
#include <QDialog>

#include <memory>

namespace core {
class TSysOption;
}

namespace Ui {
class TCheckPasswordForm;
}

namespace gui {

class TCheckPasswordForm : public QDialog {
    Q_OBJECT

public:
    TCheckPasswordForm(const core::TSysOption& options, QWidget* owner);
    ~TCheckPasswordForm() override;

private:
    /// Closes with OK only for the administrator password; otherwise says so and stays open.
    void btnOKClick();

    const core::TSysOption& Options;
    std::unique_ptr<Ui::TCheckPasswordForm> ui;
};

/// Asks for the administrator password; true when the dialog ended with OK, false when it was
/// cancelled (Cancel, Escape or the close box).
bool CheckPassword(QWidget* owner, const core::TSysOption& options);

} // namespace gui
