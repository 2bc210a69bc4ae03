#include "gui/AboutFormUnit.h"

#include "gui/UiPicturesUnit.h"
#include "gui/UiTextUnit.h"
#include "program/ProgramUnit.h"
#include "ui_AboutFormUnit.h"

#ifndef TOLVANE_COPYRIGHT
#error "TOLVANE_COPYRIGHT must be set by the build"
#endif
#ifndef TOLVANE_COMPANY
#error "TOLVANE_COMPANY must be set by the build"
#endif

namespace gui {

TAboutForm::TAboutForm(const QString& title, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TAboutForm>()) {
    LoadPictures();
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate(title);
    // The memo is disabled, so the button is the first control that can take the focus.
    ui->btnOK->setFocus();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate(const QString& title) {
    setWindowTitle(FromUtf16(u"关于 ") + title);
    ui->lblAppTitle->setText(title);
    ui->lblVersion->setText(FromUtf16(u"版本 ") + QString::fromStdString(program::VersionText()));
    // The build settings are UTF-8, as CMake passes them.
    ui->lblCopyright->setText(QString::fromUtf8(TOLVANE_COPYRIGHT));
    ui->lblCompany->setText(QString::fromUtf8(TOLVANE_COMPANY));
}

} // namespace gui
