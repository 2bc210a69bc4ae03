/*
 * Opens a hand-driven test dialog over the services' member card device. It has one button per
 * device operation. Each button's handler runs through Guarded, which passes it to RunAction. A
 * thrown error therefore appears in the error box instead of closing the dialog. The card type for
 * reading and writing comes from the text chosen in ChannelCmb.
 */
#include "gui/member/MemberTestFormUnit.h"

#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "modes/member/BaseMemberUnit.h"
#include "program/ServicesUnit.h"
#include "ui_MemberTestFormUnit.h"

#include <stdexcept>
#include <string>

namespace member {

// The owner is ignored, so the dialog is created without a parent.
void ExecuteMemberTest(QWidget*, program::TServices& services) {
    TBaseMember* device = services.DeviceAs<TBaseMember>();
    if (!device)
        return;
    TMemberTestForm form(*device);
    form.exec();
}

TMemberTestForm::TMemberTestForm(TBaseMember& Device, QWidget* parent)
    : QDialog(parent), Device(Device), ui(std::make_unique<Ui::TMemberTestForm>()) {
    ui->setupUi(this);
    // A table of buttons and member handlers, so that one loop connects them all.
    const std::pair<QPushButton*, void (TMemberTestForm::*)()> buttons[] = {
        {ui->OpenPortBtn, &TMemberTestForm::OpenPortBtnClick},
        {ui->ClosePortBtn, &TMemberTestForm::ClosePortBtnClick},
        {ui->ReadCardBtn, &TMemberTestForm::ReadCardBtnClick},
        {ui->WriteCardBtn, &TMemberTestForm::WriteCardBtnClick},
        {ui->beepBtn, &TMemberTestForm::beepBtnClick}};
    // The handler is copied into its own capture because a structured binding cannot be captured
    // by a lambda before C++20.
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { Guarded(handler); });
}

TMemberTestForm::~TMemberTestForm() = default;

void TMemberTestForm::Guarded(void (TMemberTestForm::*handler)()) {
    gui::RunAction(this, [this, handler] { (this->*handler)(); });
}

// The combo box's current text must equal the fixed string exactly; any other text selects the
// alliance type.
std::int32_t TMemberTestForm::CardType() const {
    return ui->ChannelCmb->currentText() == gui::FromUtf16(u"酒店会员卡") ? HotelMemberCardType
                                                                          : AllianceCardType;
}

void TMemberTestForm::OpenPortBtnClick() {
    Device.OpenPort();
}

void TMemberTestForm::ClosePortBtnClick() {
    Device.ClosePort();
}

void TMemberTestForm::ReadCardBtnClick() {
    std::string cardNo, password, expireDate, guestName, score;
    // The result is not looked at: the edits show whatever the device left, also after a failure.
    Device.ReadCard(false, cardNo, password, expireDate, guestName, score, CardType());
    ui->CardNoEdit->setText(gui::FromAnsi(cardNo));
    ui->PasswordEdit->setText(gui::FromAnsi(password));
}

void TMemberTestForm::WriteCardBtnClick() {
    // Only the card number is written; the other three fields are sent empty.
    Device.WriteCard(gui::ToAnsi(ui->CardNoEdit->text()), "", "", "", CardType());
}

void TMemberTestForm::beepBtnClick() {
    Device.Beep();
}

} // namespace member
