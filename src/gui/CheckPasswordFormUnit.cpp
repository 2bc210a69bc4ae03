/*
 * Shows a modal password dialog and reports whether it closed with OK. The dialog reads the typed
 * text and hands it to the options' VerifyPassword. A correct password closes the dialog with
 * accept(). A wrong one shows an error and leaves the dialog open for another try.
 */
#include "gui/CheckPasswordFormUnit.h"

#include "core/SysOptionUnit.h"
#include "core/TrimUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiPicturesUnit.h"
#include "gui/UiTextUnit.h"
#include "ui_CheckPasswordFormUnit.h"

namespace gui {

TCheckPasswordForm::TCheckPasswordForm(const core::TSysOption& options, QWidget* owner)
    : QDialog(owner), Options(options), ui(std::make_unique<Ui::TCheckPasswordForm>()) {
    // The pictures are registered before setupUi, because the form set up there may show them.
    LoadPictures();
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TCheckPasswordForm::~TCheckPasswordForm() = default;

void TCheckPasswordForm::btnOKClick() {
    // The entry is converted to program text and passed through core::Trim before it is compared.
    const std::string password = core::Trim(ToAnsi(ui->edtPswd->text()));
    if (Options.VerifyPassword(password)) {
        accept();
        return;
    }
    // Nothing closes the dialog on a wrong password; focus returns to the edit so the next try can
    // be typed at once.
    ShowMessage(this, QMessageBox::Critical, FromUtf16(u"提示"), FromUtf16(u"密码错误 ！"));
    ui->edtPswd->setFocus();
}

bool CheckPassword(QWidget* owner, const core::TSysOption& options) {
    TCheckPasswordForm form(options, owner);
    // Only btnOKClick calls accept(), so Accepted means a verified password.
    return form.exec() == QDialog::Accepted;
}

} // namespace gui
