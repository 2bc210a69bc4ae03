/*
 * Runs the reader port dialog: the combo box lists ReaderPorts in table order and opens on the
 * stored name, and OK writes the choice to the option, saves it to the file and asks for a
 * restart.
 */
#include "police/OptionFormUnit.h"

#include "app/UiMessageBoxUnit.h"
#include "app/UiTextUnit.h"
#include "police/OptionUnit.h"
#include "ui_OptionFormUnit.h"

#include <QStyle>

namespace police {

TOptionForm::TOptionForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TOptionForm>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    ui->OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (const TReaderPort& port : ReaderPorts)
        ui->PortNameCmb->addItem(app::FromAnsi(std::string(port.Name)));
    connect(ui->OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

TOptionForm::~TOptionForm() = default;

void TOptionForm::FormCreate() {
    // A name stored in another letter case still selects its item; any other name selects none.
    const QString stored = Option ? app::FromAnsi(Option->PortName()) : QString();
    // findText gives -1 when nothing matches, which leaves the box with no selection.
    ui->PortNameCmb->setCurrentIndex(ui->PortNameCmb->findText(stored, Qt::MatchFixedString));
}

void TOptionForm::OKBtnClick() {
    // Without an option there is nothing to store, so OK just closes.
    if (!Option) {
        accept();
        return;
    }
    const int selected = ui->PortNameCmb->currentIndex();
    // No selection stores an empty name, which PortNumberOf maps to UnknownPortNumber.
    Option->SetPortName(selected >= 0 ? app::ToAnsi(ui->PortNameCmb->itemText(selected)) : std::string());
    try {
        Option->Save();
    } catch (const std::exception& error) {
        // As any failing window action: the error box, and the dialog stays open.
        app::ShowError(this, app::FromAnsi(error.what()));
        return;
    }
    // Reached only when Save succeeded.
    app::ShowMessage(this, QMessageBox::Information, app::FromUtf16(u"提示"),
                     app::FromUtf16(u"请重新启动程序,以启用设置的参数！"));
    accept();
}

void ExecuteOptionForm() {
    // exec runs a modal loop and returns when the dialog closes; the form is destroyed on leaving
    // the function.
    TOptionForm form;
    form.exec();
}

} // namespace police
