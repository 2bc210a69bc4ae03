#include "app/MainFormUnit.h"

#include "app/InterfaceModeUnit.h"
#include "core/SysOptionUnit.h"
#include "police/BasePoliceUnit.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAction>
#include <QDialog>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using testsupport::Child;

const QString PasswordPrompt = QStringLiteral(u"请输入管理员密码");
const QString ChangeDialog = QStringLiteral(u"更改管理员密码");
const QString AboutBox = QStringLiteral(u"关于 TolvaneOstrel公安接口");
const std::string Request = std::string("<Request/>") + '\0';

class TCountingReader : public police::TBasePolice {
public:
    void Configure() override { ++Configured; }
    int Configured = 0;
};

void Cancel(QWidget* dialog) {
    qobject_cast<QDialog*>(dialog)->reject();
}

void GivePassword(QWidget* dialog) {
    testsupport::SetEditText(dialog, "edtPswd", QStringLiteral("Admin7"));
    testsupport::ClickButton(dialog, "btnOK");
}

/// A police-mode main window listening on a free port, with a reader that counts Configure.
class MainFormUnit : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFileBytes(Temp.File("Option.ini"), "[SysOption]\r\nPassword=Admin7\r\n");
        Objects = std::make_unique<testsupport::TScopedProcessObjects>(Temp.Dir());
        Port = testsupport::FreePort();
        core::SysOption->PolicePortNo = Port;
        SavedMode = app::InterfaceMode;
        SavedDevice = police::PoliceDevice;
        app::InterfaceMode = app::PoliceMode;
        police::PoliceDevice = &Reader;
        Form = std::make_unique<app::TMainForm>();
        Form->show();
        ASSERT_TRUE(Form->Server().Active());
    }

    void TearDown() override {
        Form.reset();
        app::InterfaceMode = SavedMode;
        police::PoliceDevice = SavedDevice;
    }

    QAction* Action(const char* name) const { return Child<QAction>(Form.get(), name); }
    QString LastMemoLine() const {
        return Child<QPlainTextEdit>(Form.get(), "InfoMemo")->toPlainText().split(QLatin1Char('\n')).last();
    }

    testsupport::TTempDir Temp;
    std::unique_ptr<testsupport::TScopedProcessObjects> Objects;
    testsupport::TMessageRecorder Messages;
    TCountingReader Reader;
    std::uint16_t Port = 0;
    std::int32_t SavedMode = 0;
    police::TBasePolice* SavedDevice = nullptr;
    std::unique_ptr<app::TMainForm> Form;
};

TEST_F(MainFormUnit, CancelledCloseKeepsTheWindowAndTheListenerServing) {
    struct TCase {
        const char* Name;
        std::function<void(app::TMainForm&)> Close;
    };
    const TCase cases[] = {
        {"close box", [](app::TMainForm& form) { form.close(); }},
        {"ExitAction", [this](app::TMainForm&) { Action("ExitAction")->trigger(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TModalDriver driver;
        driver.Then(Cancel);
        c.Close(*Form);
        EXPECT_EQ(driver.Seen, std::vector<QString>{PasswordPrompt});
        EXPECT_TRUE(Form->isVisible());
        EXPECT_TRUE(Form->Server().Active());
        EXPECT_TRUE(testsupport::Exchange(Port, Request).Connected);
    }
    EXPECT_TRUE(Messages.Calls.empty());
}

TEST_F(MainFormUnit, ConfirmedCloseStopsTheListener) {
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

TEST_F(MainFormUnit, OptionAndChangePasswordAskFirstTestAndAboutNever) {
    struct TCase {
        const char* Action;
        std::vector<testsupport::TModalDriver::TStep> Answers;
        std::vector<QString> Dialogs;
        int Configured;
    };
    auto stillServing = [this](QWidget* dialog) {
        EXPECT_TRUE(testsupport::Exchange(Port, Request).Connected);
        testsupport::ClickButton(dialog, "btnOK");
    };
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
        Reader.Configured = 0;
        testsupport::TModalDriver driver;
        for (const auto& answer : c.Answers)
            driver.Then(answer);
        Action(c.Action)->trigger();
        EXPECT_EQ(driver.Seen, c.Dialogs);
        EXPECT_EQ(Reader.Configured, c.Configured);
    }
    EXPECT_TRUE(Messages.Calls.empty());
    EXPECT_EQ(core::SysOption->Password, "Admin7");
}

} // namespace
