/*
 * Tests the member test dialog: its fixed layout, how each button drives a TBaseMember, how device
 * errors are reported, and when the main window's TestAction opens it. TRecordingDevice stands in
 * for the device and records each call as a "|"-joined string, which the tests compare. The
 * fixture installs a message-box seam in SetUp so boxes are recorded rather than shown, and
 * removes it in TearDown. WithModal polls for the modal window while the action that opened it is
 * still blocked, inspects it, then closes it.
 */
#include "gui/member/MemberTestFormUnit.h"

#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "gui/MainFormUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "modes/member/BaseMemberUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "support/TestSupport.h"
#include "ui_MainFormUnit.h"
#include "ui_MemberTestFormUnit.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace member;

namespace {

// Records every call; ReadCard sets the texts it was given (a missing one stays untouched).
class TRecordingDevice : public TBaseMember {
public:
    // Each call, with its arguments joined by "|"; Beep is added only when it does not throw.
    std::vector<std::string> Calls;
    // An unset optional leaves the caller's text as it was, as a device would that writes nothing.
    std::optional<std::string> CardNo, Password;
    // Result is what both card calls return, and Fail makes Beep throw.
    bool Result = true;
    bool Fail = false;

    void Configure() override { Calls.push_back("Configure"); }
    void OpenPort() override { Calls.push_back("OpenPort"); }
    void ClosePort() override { Calls.push_back("ClosePort"); }
    void Beep() override {
        if (Fail)
            throw std::runtime_error("no device");
        Calls.push_back("Beep");
    }
    bool WriteCard(const std::string& cardNo, const std::string& extra1, const std::string& extra2,
                   const std::string& extra3, std::int32_t cardType) override {
        Calls.push_back("WriteCard|" + cardNo + "|" + extra1 + "|" + extra2 + "|" + extra3 + "|" +
                        std::to_string(cardType));
        return Result;
    }
    bool ReadCard(bool flag, std::string& cardNo, std::string& password, std::string& expireDate,
                  std::string& guestName, std::string& score, std::int32_t cardType) override {
        Calls.push_back("ReadCard|" + std::string(flag ? "1" : "0") + "|" + std::to_string(cardType));
        // Records a marker if any text arrives non-empty. Since no expected call list holds it,
        // the form must pass empty strings.
        if (!cardNo.empty() || !password.empty() || !expireDate.empty() || !guestName.empty() ||
            !score.empty())
            Calls.push_back("texts not empty before the call");
        if (CardNo)
            cardNo = *CardNo;
        if (Password)
            password = *Password;
        return Result;
    }
};

class MemberTestForm : public ::testing::Test {
protected:
    void SetUp() override {
        // Boxes collects each message-box call instead of showing it, so tests never block on a
        // dialog.
        gui::SetMessageBoxSeam([this](const gui::TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    void TearDown() override { gui::SetMessageBoxSeam(nullptr); }

    TRecordingDevice Device;
    std::vector<gui::TMessageBoxCall> Boxes;
};

QString Text(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Runs `action`, which may show a modal window; the first modal window that appears is handed to
// `inspect` and then closed. Returns whether one appeared.
bool WithModal(const std::function<void()>& action, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    QTimer timer;
    int attempts = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer.stop();
            seen = true;
            inspect(modal);
            // Closing ends the modal loop, which lets `action` return.
            modal->close();
        } else if (++attempts > 1000) {
            timer.stop(); // never block the run
        }
    });
    timer.start(10);
    action();
    timer.stop();
    return seen;
}

} // namespace

TEST_F(MemberTestForm, HasTheControlsOfItsLayout) {
    TMemberTestForm form(Device);
    Ui::TMemberTestForm& ui = *form.Controls();
    EXPECT_EQ(form.objectName(), "MemberTestForm");
    EXPECT_EQ(form.windowTitle(), Text(u"测试"));
    EXPECT_EQ(form.minimumSize(), QSize(441, 311));
    EXPECT_EQ(form.maximumSize(), QSize(441, 311));
    struct TControl {
        QWidget* Widget;
        QString Caption;
        QRect Geometry;
    } controls[] = {
        {ui.OpenPortBtn, Text(u"打开串口"), {24, 16, 75, 25}},
        {ui.ClosePortBtn, Text(u"关闭串口"), {296, 16, 75, 25}},
        {ui.Label1, Text(u"卡号"), {94, 133, 24, 13}},
        {ui.CardNoEdit, "", {150, 125, 169, 21}},
        {ui.PasswordEdit, "", {150, 165, 169, 21}},
        {ui.Label2, Text(u"密码:"), {94, 173, 27, 13}},
        {ui.ReadCardBtn, Text(u"读卡"), {118, 221, 75, 25}},
        {ui.WriteCardBtn, Text(u"写卡"), {238, 221, 75, 25}},
        {ui.beepBtn, "Beep", {160, 16, 75, 25}},
        {ui.ChannelCmb, Text(u"酒店会员卡"), {150, 77, 169, 21}},
        {ui.Label3, Text(u"类型"), {94, 83, 32, 13}},
    };
    for (const TControl& c : controls) {
        SCOPED_TRACE(c.Widget->objectName().toStdString());
        EXPECT_EQ(c.Widget->geometry(), c.Geometry);
        if (auto* button = qobject_cast<QPushButton*>(c.Widget)) {
            EXPECT_EQ(button->text(), c.Caption);
            EXPECT_FALSE(button->autoDefault());
        } else if (auto* label = qobject_cast<QLabel*>(c.Widget)) {
            EXPECT_EQ(label->text(), c.Caption);
        } else if (auto* edit = qobject_cast<QLineEdit*>(c.Widget)) {
            EXPECT_EQ(edit->text(), c.Caption);
        }
    }
    // The combo box is editable, so the card type can come from typed text as well as the two
    // items.
    EXPECT_TRUE(ui.ChannelCmb->isEditable());
    ASSERT_EQ(ui.ChannelCmb->count(), 2);
    EXPECT_EQ(ui.ChannelCmb->itemText(0), Text(u"酒店会员卡"));
    EXPECT_EQ(ui.ChannelCmb->itemText(1), Text(u"Tolvane联盟卡"));
    EXPECT_EQ(ui.ChannelCmb->currentIndex(), 0);
    EXPECT_EQ(ui.ChannelCmb->currentText(), Text(u"酒店会员卡"));
    EXPECT_TRUE(Device.Calls.empty());
}

TEST_F(MemberTestForm, TakesTheCardTypeFromTheComboBoxText) {
    struct TCase {
        // Only the exact text of the first item maps to -1. The second item, empty text, "x" and
        // the first item's text with a trailing blank all map to 11. Reading always sends flag 0.
        int Index; // -1: type the text instead
        QString Typed;
        std::int32_t CardType;
    } cases[] = {
        {0, "", -1},
        {1, "", 11},
        {-1, "", 11},
        {-1, "x", 11},
        {-1, Text(u"酒店会员卡 "), 11},
        {-1, Text(u"酒店会员卡"), -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString() + " index " + std::to_string(c.Index));
        TMemberTestForm form(Device);
        Ui::TMemberTestForm& ui = *form.Controls();
        if (c.Index >= 0)
            ui.ChannelCmb->setCurrentIndex(c.Index);
        else
            ui.ChannelCmb->setEditText(c.Typed);
        // The device is shared across iterations, so earlier calls are cleared; building a form
        // makes no device calls, as the layout test shows.
        Device.Calls.clear();
        ui.ReadCardBtn->click();
        ui.WriteCardBtn->click();
        const std::string type = std::to_string(c.CardType);
        // Write sends only the card number edit and leaves the three other texts empty.
        EXPECT_EQ(Device.Calls, (std::vector<std::string>{"ReadCard|0|" + type, "WriteCard|||||" + type}));
    }
}

TEST_F(MemberTestForm, ReadFillsTheEditsAndWriteSendsTheCardNumberAsTyped) {
    TMemberTestForm form(Device);
    Ui::TMemberTestForm& ui = *form.Controls();
    Device.CardNo = core::Ansi(u"会员8001");
    Device.Password = "pw";
    ui.ReadCardBtn->click();
    EXPECT_EQ(ui.CardNoEdit->text(), Text(u"会员8001"));
    EXPECT_EQ(ui.PasswordEdit->text(), "pw");

    // A failed read that leaves the texts null still empties both edits.
    Device.CardNo.reset();
    Device.Password.reset();
    Device.Result = false;
    ui.ReadCardBtn->click();
    EXPECT_EQ(ui.CardNoEdit->text(), "");
    EXPECT_EQ(ui.PasswordEdit->text(), "");

    Device.Calls.clear();
    // The first write sends the empty card number left by that read. The second sends the typed
    // text untrimmed, converted to ANSI, and ignores the password edit.
    ui.WriteCardBtn->click();
    ui.CardNoEdit->setText(Text(u" 张三 8001 "));
    ui.PasswordEdit->setText("never read");
    ui.WriteCardBtn->click();
    EXPECT_EQ(Device.Calls, (std::vector<std::string>{"WriteCard|||||-1",
                                                      "WriteCard|" + core::Ansi(u" 张三 8001 ") + "||||-1"}));
    EXPECT_EQ(ui.CardNoEdit->text(), Text(u" 张三 8001 "));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MemberTestForm, PortButtonsCallTheDeviceAndErrorsAreReported) {
    TMemberTestForm form(Device);
    form.show();
    Ui::TMemberTestForm& ui = *form.Controls();
    ui.OpenPortBtn->click();
    ui.beepBtn->click();
    ui.ClosePortBtn->click();
    EXPECT_EQ(Device.Calls, (std::vector<std::string>{"OpenPort", "Beep", "ClosePort"}));
    // Beep now throws, and the form reports it as one critical box with the exception text, then
    // stays open.
    Device.Fail = true;
    ui.beepBtn->click();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes[0].Text, "no device");
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MemberTestForm, MainWindowTestActionOpensItModallyOnlyWithADevice) {
    testsupport::TTempDir dir;
    auto services = testsupport::TestServices(dir.Dir());
    services->Options->MemberPortNo = testsupport::FreePort();
    auto owned = std::make_unique<TRecordingDevice>();
    TRecordingDevice& device = *owned;
    // The services own the device, and the reference lets the test inspect its calls.
    services->Device = std::move(owned);
    {
        gui::TMainForm mainForm(*program::FindMode("member"), services);
        QString caption;
        bool isTestForm = false;
        bool hasOwner = true;
        EXPECT_TRUE(WithModal([&] { mainForm.Controls()->TestAction->trigger(); },
                              [&](QWidget* modal) {
                                  caption = modal->windowTitle();
                                  isTestForm = qobject_cast<TMemberTestForm*>(modal) != nullptr;
                                  hasOwner = modal->parentWidget() != nullptr;
                              }));
        EXPECT_TRUE(isTestForm);
        // The dialog opens without a parent widget.
        EXPECT_FALSE(hasOwner);
        EXPECT_EQ(caption, Text(u"测试"));
        // Opening the dialog alone makes no device call.
        EXPECT_TRUE(device.Calls.empty());

        // Without a device TestAction opens no modal window, and no message box is shown either
        // (checked below).
        services->Device.reset();
        EXPECT_FALSE(WithModal([&] { mainForm.Controls()->TestAction->trigger(); }, [](QWidget*) {}));
        mainForm.StopServer();
    }
    EXPECT_TRUE(Boxes.empty());
}
