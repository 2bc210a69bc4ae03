#pragma once
// The dialog that sets a new administrator password and stores it in Option.ini.
#include <QDialog>

#include <memory>

namespace core {
class TSysOption;
}

namespace Ui {
class TChangePasswordForm;
}

namespace gui {

class TChangePasswordForm : public QDialog {
    Q_OBJECT

public:
    TChangePasswordForm(core::TSysOption& options, QWidget* owner);
    ~TChangePasswordForm() override;

private:
    /// Sets and saves the new password when both entries agree; the dialog stays open otherwise,
    /// and also when the save fails.
    void btnOKClick();

    core::TSysOption& Options;
    std::unique_ptr<Ui::TChangePasswordForm> ui;
};

/// Shows the change-password dialog modally. Ask for the current password first (CheckPassword).
void ChangePassword(QWidget* owner, core::TSysOption& options);

} // namespace gui
