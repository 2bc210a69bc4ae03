/*
 * Drives the main window of each interface mode through Qt: its caption, menus and toolbar, the
 * start and stop lines in the info memo, and the listener it starts on the mode's port. Message
 * boxes are caught through the seam that the fixtures set in SetUp and clear in TearDown. Modal
 * dialogs are answered by a driver that records each title, so the password checks on close and on
 * the Option and change-password actions can be walked through while the listener is still
 * serving.
 */
#include "gui/MainFormUnit.h"
#include "core/DateTimeUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "modes/police/BasePoliceUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "support/FakeReaderSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui_MainFormUnit.h"

#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace gui;

namespace {

/// Services of the test's own whose every mode listens on a free port.
std::shared_ptr<program::TServices> ServicesOnFreePorts(const std::string& dir) {
    auto services = testsupport::TestServices(dir);
    // Each mode reads its own port key, so all three get a free port and whichever mode a test
    // builds can listen.
    services->Options->PolicePortNo = testsupport::FreePort();
    services->Options->DoorlockPortNo = testsupport::FreePort();
    services->Options->MemberPortNo = testsupport::FreePort();
    return services;
}

class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so TearDown must clear the seam before the fixture and its
        // Boxes vector go away.
        SetMessageBoxSeam([this](const TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    void TearDown() override { SetMessageBoxSeam(nullptr); }

    testsupport::TTempDir Dir;
    std::shared_ptr<program::TServices> Services = ServicesOnFreePorts(Dir.Dir());
    std::vector<TMessageBoxCall> Boxes;
};

QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    // Separators become "|" so that a whole bar or menu compares as one string list.
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace

TEST_F(MainForm, EachModeHasItsCaptionStartLineAndListener) {
    struct Case {
        const char* Mode;
        const char* Caption;
        const char* StartLine;
        // A pointer to the mode's port member in the options, read from the test's own services in
        // the check below.
        std::int32_t core::TSysOption::*Port;
    } cases[] = {
        {"doorlock", "TolvaneOstrel门锁接口", "门锁接口监听服务器已经启动...",
         &core::TSysOption::DoorlockPortNo},
        {"police", "TolvaneOstrel公安接口", "公安接口监听服务器已经启动...", &core::TSysOption::PolicePortNo},
        {"member", "TolvaneOstrel会员卡接口", "会员卡接口监听服务器已经启动...",
         &core::TSysOption::MemberPortNo},
    };
    // A mode added without a row here fails this count.
    ASSERT_EQ(program::InterfaceModes().size(), std::size(cases));
    for (const Case& c : cases) {
        {
            TMainForm form(*program::FindMode(c.Mode), Services);
            EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.Caption));
            EXPECT_EQ(ApplicationTitle(), QString::fromUtf8(c.Caption));
            EXPECT_EQ(form.Controls()->InfoMemo->toPlainText(), QString::fromUtf8(c.StartLine));
            EXPECT_EQ(form.Server().Port(), Services->Options.get()->*c.Port);
            // A lone '\0' is an empty message; only the accepted connection is checked.
            EXPECT_TRUE(testsupport::Exchange(form.Server().Port(), std::string(1, '\0')).Connected);
            EXPECT_TRUE(form.StopServer());
            // Stopping appends the stop line as the memo's second line, under the start line.
            EXPECT_EQ(form.Controls()->InfoMemo->toPlainText(),
                      QString::fromUtf8(c.StartLine) + "\n" + QString::fromUtf8("接口监听服务器已经停止。"));
        }
    }
    EXPECT_TRUE(Boxes.empty());
    // Building the form sets the program-wide short date and long time formats.
    EXPECT_EQ(core::FormatSettings().ShortDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(core::FormatSettings().LongTimeFormat, "hh:mm:ss");
}

TEST_F(MainForm, HasTheMenusToolBarAndEmptyStatusBar) {
    TMainForm form(program::DefaultMode(), Services);
    EXPECT_EQ(form.size(), QSize(873, 500));
    EXPECT_EQ(ActionTexts(form.Controls()->ToolBar->actions()),
              (QStringList{"选项(&O)...", "更改管理员密码(&C)", "|", "关于(&A)...", "|", "退出(&X)"}));
    QStringList menus = ActionTexts(form.Controls()->MainMenu->actions());
    EXPECT_EQ(menus, (QStringList{"文件(&F)", "工具(&T)", "帮助(&H)"}));
    EXPECT_EQ(ActionTexts(form.Controls()->FileMenu->actions()), QStringList{"退出(&X)"});
    EXPECT_EQ(ActionTexts(form.Controls()->ToolMenu->actions()),
              (QStringList{"选项(&O)...", "测试(&T)", "|", "更改管理员密码(&C)"}));
    EXPECT_EQ(ActionTexts(form.Controls()->HelpMenu->actions()), QStringList{"关于(&A)..."});
    EXPECT_TRUE(form.Controls()->TestAction->icon().isNull());
    EXPECT_FALSE(form.Controls()->ExitAction->icon().isNull());
    EXPECT_EQ(form.ImageList.size(), 4u);
    EXPECT_TRUE(form.Controls()->StatusBar->currentMessage().isEmpty());
    EXPECT_EQ(form.Controls()->InfoMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(form.Controls()->InfoMemo->isReadOnly());
}

TEST_F(MainForm, PortTakenShowsTheErrorAndTheWindowStillOpens) {
    // Another server takes the police port first, with a handler that returns an empty reply.
    core::TInterfaceServer other([](const std::string&) { return core::TReply(); });
    other.Start(static_cast<std::uint16_t>(Services->Options->PolicePortNo));
    TMainForm form(*program::FindMode("police"), Services);
    form.show();
    // The failed start still lets the window open and write its start line; the error comes as one
    // critical box, and the form's server stays inactive.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Controls()->InfoMemo->toPlainText(), QString::fromUtf8("公安接口监听服务器已经启动..."));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Boxes[0].Text.contains("already in use")) << Boxes[0].Text.toStdString();
    EXPECT_FALSE(form.Server().Active());
}

namespace {

class MainFormUnit : public ::testing::Test {
protected:
    void SetUp() override {
        gui::SetMessageBoxSeam([this](const gui::TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    void TearDown() override { gui::SetMessageBoxSeam(nullptr); }
    // The action is found by object name among the form's children.
    void Trigger(gui::TMainForm& form, const char* action) { form.findChild<QAction*>(action)->trigger(); }

    testsupport::TTempDir Dir;
    std::shared_ptr<program::TServices> Services = ServicesOnFreePorts(Dir.Dir());
    std::vector<gui::TMessageBoxCall> Boxes;
};

} // namespace

TEST_F(MainFormUnit, PoliceTestActionShowsTheReadGuestAndNothingForANilRead) {
    auto device = std::make_unique<testsupport::TFakeReader>();
    // The reference stays usable after the move, since Services now owns the same object.
    testsupport::TFakeReader& reader = *device;
    Services->Device = std::move(device);
    gui::TMainForm form(program::DefaultMode(), Services);
    // Boxes raised while the form was built are dropped, so only the action's boxes count.
    Boxes.clear();

    // With no card set, the reader is still asked once, but nothing is shown.
    Trigger(form, "TestAction");
    EXPECT_EQ(reader.Reads, 1);
    EXPECT_TRUE(Boxes.empty());

    police::TGuest guest;
    // The markup characters in the name check that the box shows the guest's XML with them
    // escaped.
    guest.Name = core::Ansi(u"王晓梅") + "<&>";
    guest.GenderID = "0";
    reader.Card = guest;
    Trigger(form, "TestAction");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, gui::FromUtf16(u"TolvaneOstrel公安接口"));
    EXPECT_EQ(Boxes[0].Text, gui::FromAnsi(police::GuestToXml(guest)));
    EXPECT_TRUE(Boxes[0].Text.contains(gui::FromUtf16(u"<Name>王晓梅&lt;&amp;&gt;</Name>")));

    // A record the fragment cannot be made of: the action's error box, and the window stays.
    reader.Card->GenderID = "";
    Trigger(form, "TestAction");
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Icon, QMessageBox::Critical);
}

TEST_F(MainFormUnit, PoliceTestActionDoesNothingWithAnEmptySlot) {
    gui::TMainForm form(program::DefaultMode(), Services);
    Boxes.clear();
    // With no device in the services, the Test action shows no box.
    Trigger(form, "TestAction");
    EXPECT_TRUE(Boxes.empty());
}

namespace {

using testsupport::Child;

const QString PasswordPrompt = QStringLiteral(u"请输入管理员密码");
const QString ChangeDialog = QStringLiteral(u"更改管理员密码");
const QString AboutBox = QStringLiteral(u"关于 TolvaneOstrel公安接口");
const std::string Request = std::string("<Request/>") + '\0';

void Cancel(QWidget* dialog) {
    qobject_cast<QDialog*>(dialog)->reject();
}

void GivePassword(QWidget* dialog) {
    // The password matches the one that MainFormGuarded writes into Option.ini.
    testsupport::SetEditText(dialog, "edtPswd", QStringLiteral("Admin7"));
    testsupport::ClickButton(dialog, "btnOK");
}

/// A police-mode main window listening on a free port, with a reader that counts Configure.
class MainFormGuarded : public ::testing::Test {
protected:
    void SetUp() override {
        // The password is written before TestServices so that the loaded options carry it.
        testsupport::WriteFileBytes(Temp.File("Option.ini"), "[SysOption]\r\nPassword=Admin7\r\n");
        Services = testsupport::TestServices(Temp.Dir());
        Port = testsupport::FreePort();
        Services->Options->PolicePortNo = Port;
        auto reader = std::make_unique<testsupport::TFakeReader>();
        // Reader is a raw pointer into the device that Services owns from here on.
        Reader = reader.get();
        Services->Device = std::move(reader);
        Form = std::make_unique<gui::TMainForm>(*program::FindMode("police"), Services);
        Form->show();
        ASSERT_TRUE(Form->Server().Active());
    }

    // The form is destroyed first, while the services and the temporary folder it uses still
    // exist.
    void TearDown() override { Form.reset(); }

    QAction* Action(const char* name) const { return Child<QAction>(Form.get(), name); }
    QString LastMemoLine() const {
        // Only the memo's last line is taken, so the checks do not depend on the earlier lines.
        return Child<QPlainTextEdit>(Form.get(), "InfoMemo")->toPlainText().split(QLatin1Char('\n')).last();
    }

    testsupport::TTempDir Temp;
    std::shared_ptr<program::TServices> Services;
    testsupport::TMessageRecorder Messages;
    testsupport::TFakeReader* Reader = nullptr;
    std::uint16_t Port = 0;
    std::unique_ptr<gui::TMainForm> Form;
};

TEST_F(MainFormGuarded, CancelledCloseKeepsTheWindowAndTheListenerServing) {
    struct TCase {
        const char* Name;
        std::function<void(gui::TMainForm&)> Close;
    };
    const TCase cases[] = {
        {"close box", [](gui::TMainForm& form) { form.close(); }},
        {"ExitAction", [this](gui::TMainForm&) { Action("ExitAction")->trigger(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The driver answers each modal dialog with its queued steps in order and records every
        // dialog's title in Seen.
        testsupport::TModalDriver driver;
        driver.Then(Cancel);
        c.Close(*Form);
        EXPECT_EQ(driver.Seen, std::vector<QString>{PasswordPrompt});
        EXPECT_TRUE(Form->isVisible());
        EXPECT_TRUE(Form->Server().Active());
        // The password prompt is the only dialog, and the listener keeps accepting connections.
        EXPECT_TRUE(testsupport::Exchange(Port, Request).Connected);
    }
    // No message was recorded across both ways of closing.
    EXPECT_TRUE(Messages.Calls.empty());
}

TEST_F(MainFormGuarded, ConfirmedCloseStopsTheListener) {
    testsupport::TModalDriver driver;
    driver.Then(GivePassword);
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(driver.Seen, std::vector<QString>{PasswordPrompt});
    EXPECT_FALSE(Form->isVisible());

    // What the entry routine does once the window is closed.
    EXPECT_TRUE(Form->StopServer());
    EXPECT_EQ(LastMemoLine(), QStringLiteral(u"接口监听服务器已经停止。"));
    EXPECT_FALSE(Form->Server().Active());
    EXPECT_FALSE(testsupport::Exchange(Port, Request).Connected);
}

TEST_F(MainFormGuarded, OptionAndChangePasswordAskFirstTestAndAboutNever) {
    struct TCase {
        const char* Action;
        std::vector<testsupport::TModalDriver::TStep> Answers;
        std::vector<QString> Dialogs;
        int Configured;
    };
    // Checks that the listener still accepts while the About box is open, then closes the box with
    // OK.
    auto stillServing = [this](QWidget* dialog) {
        EXPECT_TRUE(testsupport::Exchange(Port, Request).Connected);
        testsupport::ClickButton(dialog, "btnOK");
    };
    // Option asks for the password and, once it is given, configures the reader once with no
    // further recorded dialog; change-password opens its own dialog only after the password; About
    // shows no prompt, and Test shows no dialog at all.
    const TCase cases[] = {
        {"OptionAction", {Cancel}, {PasswordPrompt}, 0},
        {"OptionAction", {GivePassword}, {PasswordPrompt}, 1},
        {"ChangePasswordAction", {Cancel}, {PasswordPrompt}, 0},
        {"ChangePasswordAction", {GivePassword, Cancel}, {PasswordPrompt, ChangeDialog}, 0},
        {"AboutAction", {stillServing}, {AboutBox}, 0},
        {"TestAction", {}, {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " after " + std::to_string(c.Answers.size()) + " answers");
        // The count is reset for each case, so Configured is what that one action caused.
        Reader->Configures = 0;
        testsupport::TModalDriver driver;
        for (const auto& answer : c.Answers)
            driver.Then(answer);
        Action(c.Action)->trigger();
        EXPECT_EQ(driver.Seen, c.Dialogs);
        EXPECT_EQ(Reader->Configures, c.Configured);
    }
    EXPECT_TRUE(Messages.Calls.empty());
    // The change dialog was always cancelled, so the stored password is unchanged.
    EXPECT_EQ(Services->Options->Password, "Admin7");
}

} // namespace
