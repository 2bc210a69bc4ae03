#include "gui/police/OptionFormUnit.h"

#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "modes/police/OptionUnit.h"
#include "ui_OptionFormUnit.h"

#include <QStyle>

namespace police {

TOptionForm::TOptionForm(TOption& option, QWidget* parent)
    : QDialog(parent), Option(option), ui(std::make_unique<Ui::TOptionForm>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    ui->OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Each item carries the name it stores: the search's item is shown by its meaning, not its name.
    ui->PortNameCmb->addItem(gui::FromUtf16(u"自动"), gui::FromAnsi(std::string(AutoPortName)));
    for (const TReaderPort& port : ReaderPorts) {
        const QString name = gui::FromAnsi(std::string(port.Name));
        ui->PortNameCmb->addItem(name, name);
    }
    connect(ui->OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

TOptionForm::~TOptionForm() = default;

void TOptionForm::FormCreate() {
    // A name stored in another letter case still selects its item; any other name selects none.
    const QString stored = gui::FromAnsi(Option.PortName());
    ui->PortNameCmb->setCurrentIndex(ui->PortNameCmb->findData(stored, Qt::UserRole, Qt::MatchFixedString));
}

void TOptionForm::OKBtnClick() {
    const int selected = ui->PortNameCmb->currentIndex();
    Option.SetPortName(selected >= 0 ? gui::ToAnsi(ui->PortNameCmb->itemData(selected).toString())
                                     : std::string());
    try {
        Option.Save();
    } catch (const std::exception& error) {
        // As any failing window action: the error box, and the dialog stays open.
        gui::ShowError(this, gui::FromAnsi(error.what()));
        return;
    }
    gui::ShowMessage(this, QMessageBox::Information, gui::FromUtf16(u"提示"),
                     gui::FromUtf16(u"请重新启动程序,以启用设置的参数！"));
    accept();
}

void ExecuteOptionForm(TOption& option) {
    TOptionForm form(option);
    form.exec();
}

} // namespace police
