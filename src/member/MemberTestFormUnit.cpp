/*
 * Provides a test dialog whose buttons drive the installed member card driver directly. Each click
 * goes through Guarded, which skips it when no driver is installed and otherwise runs the button's
 * handler through app::RunAction. The channel combo picks the card type used by both reads and
 * writes.
 */
#include "member/MemberTestFormUnit.h"

#include "app/UiMessageBoxUnit.h"
#include "app/UiTextUnit.h"
#include "member/BaseMemberUnit.h"
#include "ui_MemberTestFormUnit.h"

#include <stdexcept>
#include <string>

namespace member {

TMemberTestForm::TMemberTestForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TMemberTestForm>()) {
    ui->setupUi(this);
    const std::pair<QPushButton*, void (TMemberTestForm::*)()> buttons[] = {
        {ui->OpenPortBtn, &TMemberTestForm::OpenPortBtnClick},
        {ui->ClosePortBtn, &TMemberTestForm::ClosePortBtnClick},
        {ui->ReadCardBtn, &TMemberTestForm::ReadCardBtnClick},
        {ui->WriteCardBtn, &TMemberTestForm::WriteCardBtnClick},
        {ui->beepBtn, &TMemberTestForm::beepBtnClick}};
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { Guarded(handler); });
}

TMemberTestForm::~TMemberTestForm() = default;

void TMemberTestForm::Guarded(void (TMemberTestForm::*handler)()) {
    // The window is only opened with a device installed; the slot never changes afterwards.
    if (MemberDevice)
        app::RunAction(this, [this, handler] { (this->*handler)(); });
}

std::int32_t TMemberTestForm::CardType() const {
    // Any text other than the hotel card label, including an empty selection, selects the alliance
    // card type 11.
    return ui->ChannelCmb->currentText() == app::FromUtf16(u"酒店会员卡") ? HotelMemberCardType
                                                                          : AllianceCardType;
}

void TMemberTestForm::OpenPortBtnClick() {
    MemberDevice->OpenPort();
}

void TMemberTestForm::ClosePortBtnClick() {
    MemberDevice->ClosePort();
}

void TMemberTestForm::ReadCardBtnClick() {
    std::string cardNo, password, expireDate, guestName, score;
    // The result is not looked at: the edits show whatever the device left, also after a failure.
    MemberDevice->ReadCard(false, cardNo, password, expireDate, guestName, score, CardType());
    ui->CardNoEdit->setText(app::FromAnsi(cardNo));
    ui->PasswordEdit->setText(app::FromAnsi(password));
}

void TMemberTestForm::WriteCardBtnClick() {
    // The three extra texts are sent empty; only the typed card number reaches the driver.
    MemberDevice->WriteCard(app::ToAnsi(ui->CardNoEdit->text()), "", "", "", CardType());
}

void TMemberTestForm::beepBtnClick() {
    MemberDevice->Beep();
}

} // namespace member
