/*
 * Opens a hand-driven test dialog over the services' door lock encoder. ExecuteDoorlockTest builds
 * a card issuer from the options, the store and the device, and gives it to the dialog. The dialog
 * keeps its own copy of that issuer. Each button runs its handler through RunAction, so an error
 * raised by the device appears in the error box and the dialog stays open. The write button builds
 * a card order from the edits, the same way a card-issue request would.
 */
#include "gui/doorlock/DoorlockTestFormUnit.h"

#include "core/DateTimeUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "program/ServicesUnit.h"
#include "ui_DoorlockTestFormUnit.h"

namespace doorlock {

void ExecuteDoorlockTest(QWidget* owner, program::TServices& services) {
    // DeviceAs gives null when the services' device is not a door lock, and then no dialog opens.
    TBaseDoorlock* device = services.DeviceAs<TBaseDoorlock>();
    if (!device)
        return;
    TDoorlockTestForm form(TCardIssuer(*services.Options, services.Store.get(), device), owner);
    form.exec();
}

TDoorlockTestForm::TDoorlockTestForm(const TCardIssuer& Issuer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Issuer(Issuer),
      ui(std::make_unique<Ui::TDoorlockTestForm>()) {
    ui->setupUi(this);
    // The helper wraps each handler in RunAction. Every button therefore shares the same error
    // handling.
    auto click = [this](QPushButton* button, void (TDoorlockTestForm::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { gui::RunAction(this, [this, handler] { (this->*handler)(); }); });
    };
    click(ui->OpenPortBtn, &TDoorlockTestForm::OpenPortBtnClick);
    click(ui->ClosePortBtn, &TDoorlockTestForm::ClosePortBtnClick);
    click(ui->beepBtn, &TDoorlockTestForm::beepBtnClick);
    click(ui->ReadCardBtn, &TDoorlockTestForm::ReadCardBtnClick);
    click(ui->EraseCardBtn, &TDoorlockTestForm::EraseCardBtnClick);
    click(ui->WriteCardBtn, &TDoorlockTestForm::WriteCardBtnClick);
    // FormCreate fills edits that setupUi created, so it must run after setupUi.
    FormCreate();
}

TDoorlockTestForm::~TDoorlockTestForm() = default;

void TDoorlockTestForm::FormCreate() {
    // Times are counted in days, as the 1.0/24 step shows. Check-in is set one hour before now and
    // check-out two days after now.
    const core::TDateTime now = core::Now();
    ui->CheckInDateTimeTxt->setText(
        gui::FromAnsi(core::FormatDateTime("YYYY-MM-DD HH:NN:SS", now - 1.0 / 24)));
    ui->CheckOutDateTimeTxt->setText(gui::FromAnsi(core::FormatDateTime("YYYY-MM-DD HH:NN:SS", now + 2)));
}

// The main window opens this only with a device in the slot; the checks keep it safe without one.
void TDoorlockTestForm::OpenPortBtnClick() {
    if (Issuer.Device)
        Issuer.Device->OpenPort();
}

void TDoorlockTestForm::ClosePortBtnClick() {
    if (Issuer.Device)
        Issuer.Device->ClosePort();
}

void TDoorlockTestForm::beepBtnClick() {
    if (Issuer.Device)
        Issuer.Device->Beep();
}

void TDoorlockTestForm::EraseCardBtnClick() {
    if (Issuer.Device)
        Issuer.Device->EraseCard();
}

void TDoorlockTestForm::ReadCardBtnClick() {
    // With no device, or a read that leaves it unchanged, the edit shows 0.
    std::int64_t cardNo = 0;
    if (Issuer.Device)
        Issuer.Device->ReadCard(cardNo);
    ui->CardNoTxt->setText(QString::number(cardNo));
}

void TDoorlockTestForm::WriteCardBtnClick() {
    // As a card-issue request, but with the times as entered, no register id and the guest "Test".
    TCardOrder order;
    order.BuildingCode = gui::ToAnsi(ui->RoomBuildingCodeTxt->text());
    order.FloorCode = gui::ToAnsi(ui->RoomFloorCodeTxt->text());
    order.RoomCode = gui::ToAnsi(ui->RoomNoTxt->text());
    // The edit text is parsed back from the format that FormCreate wrote, or from whatever the
    // operator typed instead.
    order.Start = core::StrToDateTime(gui::ToAnsi(ui->CheckInDateTimeTxt->text()));
    order.End = core::StrToDateTime(gui::ToAnsi(ui->CheckOutDateTimeTxt->text()));
    order.IsCopy = ui->IsCopyCheckBox->isChecked();
    order.GuestName = "Test";
    // The card number from the issue is not shown anywhere.
    std::int64_t cardNo = 0;
    Issuer.IssueGuestCard(order, cardNo);
}

} // namespace doorlock
