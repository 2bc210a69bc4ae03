/*
 * Asks for a new administrator password twice and, when the trimmed entries agree, sets it on the
 * options and saves them. ChangePassword shows the dialog modally and returns when it closes.
 */
#include "gui/ChangePasswordFormUnit.h"

#include "core/SysOptionUnit.h"
#include "core/TrimUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiPicturesUnit.h"
#include "gui/UiTextUnit.h"
#include "ui_ChangePasswordFormUnit.h"

namespace gui {

TChangePasswordForm::TChangePasswordForm(core::TSysOption& options, QWidget* owner)
    : QDialog(owner), Options(options), ui(std::make_unique<Ui::TChangePasswordForm>()) {
    LoadPictures();
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TChangePasswordForm::~TChangePasswordForm() = default;

void TChangePasswordForm::btnOKClick() {
    const QString caption = FromUtf16(u"提示");
    // Both entries are trimmed before they are compared, so "  abc" and "abc" agree. Two empty
    // entries also agree.
    const std::string password = core::Trim(ToAnsi(ui->edtPswd->text()));
    if (password != core::Trim(ToAnsi(ui->edtConfirmPswd->text()))) {
        ShowMessage(this, QMessageBox::Critical, caption, FromUtf16(u"您两次输入的密码不一致，请重新输入！"));
        return;
    }
    try {
        Options.SetPassword(password);
        // From here the new password holds for this run, even if it cannot be stored.
        Options.Save();
    } catch (const std::exception& error) {
        // Any std::exception from SetPassword or Save is shown as its what() text, read as ANSI.
        ShowError(this, FromAnsi(error.what()));
        return;
    }
    ShowMessage(this, QMessageBox::Information, caption, FromUtf16(u"管理员密码更改成功！"));
    accept();
}

void ChangePassword(QWidget* owner, core::TSysOption& options) {
    TChangePasswordForm form(options, owner);
    // The dialog's result is not used; the form is destroyed on return.
    form.exec();
}

} // namespace gui
