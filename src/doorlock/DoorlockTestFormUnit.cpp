/*
 * Lets an operator drive the door lock driver by hand. Each button calls one driver operation
 * directly, except Write Card, which builds a TCardOrder from the entered fields and passes it to
 * IssueGuestCard. That way a test card gets the same start-time rules and issue record as a
 * card-issue request. The dialog's controls come from the generated UI class set up in the
 * constructor.
 */
#include "doorlock/DoorlockTestFormUnit.h"

#include "app/UiMessageBoxUnit.h"
#include "app/UiTextUnit.h"
#include "core/DateTimeUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "ui_DoorlockTestFormUnit.h"

namespace doorlock {

TDoorlockTestForm::TDoorlockTestForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TDoorlockTestForm>()) {
    ui->setupUi(this);
    // Each button is connected to a handler through a member pointer, and the handler runs inside
    // app::RunAction.
    auto click = [this](QPushButton* button, void (TDoorlockTestForm::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { app::RunAction(this, [this, handler] { (this->*handler)(); }); });
    };
    click(ui->OpenPortBtn, &TDoorlockTestForm::OpenPortBtnClick);
    click(ui->ClosePortBtn, &TDoorlockTestForm::ClosePortBtnClick);
    click(ui->beepBtn, &TDoorlockTestForm::beepBtnClick);
    click(ui->ReadCardBtn, &TDoorlockTestForm::ReadCardBtnClick);
    click(ui->EraseCardBtn, &TDoorlockTestForm::EraseCardBtnClick);
    click(ui->WriteCardBtn, &TDoorlockTestForm::WriteCardBtnClick);
    // Runs after setupUi, because it fills controls that setupUi creates.
    FormCreate();
}

TDoorlockTestForm::~TDoorlockTestForm() = default;

void TDoorlockTestForm::FormCreate() {
    const core::TDateTime now = core::Now();
    ui->CheckInDateTimeTxt->setText(
        app::FromAnsi(core::FormatDateTime("YYYY-MM-DD HH:NN:SS", now - 1.0 / 24)));
    ui->CheckOutDateTimeTxt->setText(app::FromAnsi(core::FormatDateTime("YYYY-MM-DD HH:NN:SS", now + 2)));
}

// The main window opens this only with a device in the slot; the checks keep it safe without one.
void TDoorlockTestForm::OpenPortBtnClick() {
    if (DoorlockDevice)
        DoorlockDevice->OpenPort();
}

void TDoorlockTestForm::ClosePortBtnClick() {
    if (DoorlockDevice)
        DoorlockDevice->ClosePort();
}

void TDoorlockTestForm::beepBtnClick() {
    if (DoorlockDevice)
        DoorlockDevice->Beep();
}

void TDoorlockTestForm::EraseCardBtnClick() {
    if (DoorlockDevice)
        DoorlockDevice->EraseCard();
}

void TDoorlockTestForm::ReadCardBtnClick() {
    std::int64_t cardNo = 0;
    if (DoorlockDevice)
        DoorlockDevice->ReadCard(cardNo);
    // Shows 0 when there is no driver.
    ui->CardNoTxt->setText(QString::number(cardNo));
}

void TDoorlockTestForm::WriteCardBtnClick() {
    // As a card-issue request, but with the times as entered, no register id and the guest "Test".
    TCardOrder order;
    order.BuildingCode = app::ToAnsi(ui->RoomBuildingCodeTxt->text());
    order.FloorCode = app::ToAnsi(ui->RoomFloorCodeTxt->text());
    order.RoomCode = app::ToAnsi(ui->RoomNoTxt->text());
    order.CheckInTime = core::StrToDateTime(app::ToAnsi(ui->CheckInDateTimeTxt->text()));
    order.CheckOutTime = core::StrToDateTime(app::ToAnsi(ui->CheckOutDateTimeTxt->text()));
    order.IsCopy = ui->IsCopyCheckBox->isChecked();
    order.GuestName = "Test";
    std::int64_t cardNo = 0;
    // The result is not shown to the operator. With SaveDoorlockRecord set, the issue record is
    // still added even if the write fails.
    IssueGuestCard(order, cardNo);
}

} // namespace doorlock
