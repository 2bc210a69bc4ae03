/*
 * A modal password dialog whose OK button checks the trimmed entry against the process-wide
 * options; CheckPassword runs it and reports whether it ended accepted.
 */
#include "app/CheckPasswordFormUnit.h"

#include "app/UiMessageBoxUnit.h"
#include "app/UiPicturesUnit.h"
#include "app/UiTextUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TrimUnit.h"
#include "ui_CheckPasswordFormUnit.h"

namespace app {

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner)
    : QDialog(owner), ui(std::make_unique<Ui::TCheckPasswordForm>()) {
    LoadPictures();
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TCheckPasswordForm::~TCheckPasswordForm() = default;

// With no options loaded every entry is refused; a wrong password keeps the dialog open and puts
// the cursor back in the field.
void TCheckPasswordForm::btnOKClick() {
    const std::string password = core::Trim(ToAnsi(ui->edtPswd->text()));
    if (core::SysOption && core::SysOption->VerifyPassword(password)) {
        accept();
        return;
    }
    ShowMessage(this, QMessageBox::Critical, FromUtf16(u"提示"), FromUtf16(u"密码错误 ！"));
    ui->edtPswd->setFocus();
}

// Cancel rejects, so only a verified password returns true.
bool CheckPassword(QWidget* owner) {
    TCheckPasswordForm form(owner);
    return form.exec() == QDialog::Accepted;
}

} // namespace app
