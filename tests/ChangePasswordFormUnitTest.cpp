/*
 * Checks the change-password dialog against a temporary Option.ini that has no Password key, so
 * the built-in default password is in effect. Equal entries, after blanks at either end are
 * trimmed, set the password, save it to the file in hash form with every option key, and show a
 * success message. Entries that differ keep the dialog open and change nothing. A file that cannot
 * be written keeps the dialog open and shows the error, but the new password still holds in
 * memory. The TMessageRecorder captures each message box, and TModalDriver acts inside each modal
 * loop.
 */
#include "gui/ChangePasswordFormUnit.h"

#include "core/IniFileUnit.h"
#include "core/SysOptionUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

using testsupport::Child;

const QString Caption = QStringLiteral(u"提示");

class ChangePasswordFormUnit : public ::testing::Test {
protected:
    // The file has keys of its own, so the tests can check that saving keeps values the options
    // did not set.
    void SetUp() override {
        // No Password key: the built-in default is in effect, as a plain value.
        testsupport::WriteFileBytes(
            OptionPath(), "[DoorlockOption]\r\nPortName=COM3\r\n[SysOption]\r\nPolicePortNo=9000\r\n");
        Options = std::make_unique<core::TSysOption>(OptionPath());
        Options->Load();
        DefaultPassword = Options->Password;
        // The build passes in the expected default as TOLVANE_TEST_DEFAULT_PASSWORD.
        ASSERT_EQ(DefaultPassword, TOLVANE_TEST_DEFAULT_PASSWORD);
    }

    std::string OptionPath() const { return Temp.File("Option.ini"); }

    /// Types both entries and presses OK; true when the dialog closed.
    bool Enter(const QString& password, const QString& confirmation,
               std::function<void(QWidget*)> whileOpen = nullptr) {
        bool closed = false;
        testsupport::TModalDriver driver;
        driver.Then([&](QWidget* dialog) {
            testsupport::SetEditText(dialog, "edtPswd", password);
            testsupport::SetEditText(dialog, "edtConfirmPswd", confirmation);
            testsupport::ClickButton(dialog, "btnOK");
            closed = !dialog->isVisible();
            if (!closed) {
                if (whileOpen)
                    whileOpen(dialog);
                testsupport::ClickButton(dialog, "btnCancel");
            }
        });
        gui::ChangePassword(nullptr, *Options);
        EXPECT_EQ(driver.Seen, std::vector<QString>{QStringLiteral(u"更改管理员密码")});
        return closed;
    }

    testsupport::TTempDir Temp;
    std::unique_ptr<core::TSysOption> Options;
    testsupport::TMessageRecorder Messages;
    std::string DefaultPassword;
};

TEST_F(ChangePasswordFormUnit, EntriesEqualButForBlanksSetAndStoreThePasswordWithoutThem) {
    // Leading and trailing spaces and tabs are trimmed from both entries before they are compared
    // and stored.
    ASSERT_TRUE(Enter(QStringLiteral("  Neu-Pass9 "), QStringLiteral("Neu-Pass9\t")));
    ASSERT_EQ(Messages.Calls.size(), 1u);
    EXPECT_EQ(Messages.Calls[0].Icon, QMessageBox::Information);
    EXPECT_EQ(Messages.Calls[0].Caption, Caption);
    EXPECT_EQ(Messages.Calls[0].Text, QStringLiteral(u"管理员密码更改成功！"));

    // The file holds the hash form, every key of the options with the values in effect, and the
    // lines it does not own.
    core::TIniFile ini(OptionPath());
    const std::string stored = ini.ReadString("SysOption", "Password", "");
    // The stored value must start with the hash marker, and the plain password must appear nowhere
    // in the file.
    EXPECT_EQ(stored.rfind(core::PasswordHashMarker, 0), 0u) << stored;
    EXPECT_EQ(testsupport::ReadFileBytes(OptionPath()).find("Neu-Pass9"), std::string::npos);
    const std::pair<const char*, const char*> keys[] = {
        {"SysOption", "DoorlockPortNo"},
        {"SysOption", "MemberPortNo"},
        {"SysOption", "ScanPortNo"},
        {"DoorlockOption", "DelayMinutes"},
        {"DoorlockOption", "DelayMinutes2"},
        {"DoorlockOption", "UseNativeDoorlockDb"},
        {"DoorlockOption", "SaveDoorlockRecord"},
    };
    for (const auto& [section, key] : keys)
        EXPECT_TRUE(ini.ReadValue(section, key).has_value()) << section << " " << key;
    // Values the options did not own come back unchanged.
    EXPECT_EQ(ini.ReadValue("SysOption", "PolicePortNo"), std::optional<std::string>("9000"));
    EXPECT_EQ(ini.ReadValue("DoorlockOption", "PortName"), std::optional<std::string>("COM3"));

    // The prompt now refuses the old password and takes the new one.
    Messages.Calls.clear();
    testsupport::TModalDriver driver;
    driver.Then([&](QWidget* dialog) {
        testsupport::SetEditText(dialog, "edtPswd", QString::fromStdString(DefaultPassword));
        testsupport::ClickButton(dialog, "btnOK");
        EXPECT_TRUE(dialog->isVisible());
        testsupport::SetEditText(dialog, "edtPswd", QStringLiteral("Neu-Pass9"));
        testsupport::ClickButton(dialog, "btnOK");
    });
    // The first try with the old password leaves the prompt open, and the second, with the new
    // one, closes it. Exactly one message is recorded over both tries.
    EXPECT_TRUE(gui::CheckPassword(nullptr, *Options));
    EXPECT_EQ(Messages.Calls.size(), 1u);

    // So does the next start.
    core::TSysOption restarted(OptionPath());
    // A fresh object loaded from the file proves the hash was saved, not only the value in memory.
    restarted.Load();
    EXPECT_FALSE(restarted.VerifyPassword(DefaultPassword));
    EXPECT_TRUE(restarted.VerifyPassword("Neu-Pass9"));
}

TEST_F(ChangePasswordFormUnit, BlankEntriesSetTheEmptyPassword) {
    // "   " trims to empty, which equals the empty confirmation, so the empty password is set.
    ASSERT_TRUE(Enter(QStringLiteral("   "), QString()));
    EXPECT_TRUE(Options->VerifyPassword(""));
}

TEST_F(ChangePasswordFormUnit, DifferingEntriesKeepTheDialogOpenAndChangeNothing) {
    // The entries differ by one character, by case, by a missing entry, or by a blank inside the
    // text, which trimming does not remove.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), QStringLiteral("abd")},
        {QStringLiteral("abc"), QStringLiteral("ABC")},
        {QStringLiteral("abc"), QString()},
        {QStringLiteral("a b"), QStringLiteral("ab")},
    };
    const std::string fileBefore = testsupport::ReadFileBytes(OptionPath());
    for (const auto& [password, confirmation] : cases) {
        SCOPED_TRACE(password.toStdString() + " / " + confirmation.toStdString());
        Messages.Calls.clear();
        EXPECT_FALSE(Enter(password, confirmation, [&](QWidget* dialog) {
            EXPECT_EQ(Child<QLineEdit>(dialog, "edtPswd")->text(), password);
            EXPECT_EQ(Child<QLineEdit>(dialog, "edtConfirmPswd")->text(), confirmation);
        }));
        ASSERT_EQ(Messages.Calls.size(), 1u);
        EXPECT_EQ(Messages.Calls[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Messages.Calls[0].Caption, Caption);
        EXPECT_EQ(Messages.Calls[0].Text, QStringLiteral(u"您两次输入的密码不一致，请重新输入！"));
    }
    EXPECT_EQ(Options->Password, DefaultPassword);
    // The file is compared byte for byte, so not even a rewrite with the same content passes.
    EXPECT_EQ(testsupport::ReadFileBytes(OptionPath()), fileBefore);
}

enum class TObstacle { ReadOnlyFile, MissingFolder };

class ChangePasswordSaveFailure : public ChangePasswordFormUnit,
                                  public ::testing::WithParamInterface<TObstacle> {};

TEST_P(ChangePasswordSaveFailure, ShowsTheErrorKeepsTheDialogAndTheNewPasswordHolds) {
    std::string path = OptionPath();
    if (GetParam() == TObstacle::ReadOnlyFile) {
        // The test is skipped when the file system cannot make the file read-only.
        if (!testsupport::MakeReadOnly(path))
            GTEST_SKIP() << "this file system cannot make a file read-only";
    } else {
        // Also unwritable for a user who may write anything: the folder is not there.
        path = Temp.File("gone/Option.ini");
        // The options are rebuilt so that saving targets a path whose folder does not exist.
        Options = std::make_unique<core::TSysOption>(path);
        Options->Load();
    }
    const std::string before = testsupport::ReadFileBytes(path);

    EXPECT_FALSE(Enter(QStringLiteral("Neu-Pass9"), QStringLiteral("Neu-Pass9")));
    ASSERT_EQ(Messages.Calls.size(), 1u);
    EXPECT_EQ(Messages.Calls[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Messages.Calls[0].Caption, gui::ApplicationTitle());
    // This error has the application title as its caption, unlike the 提示 of the other messages.
    EXPECT_EQ(Messages.Calls[0].Text, QString::fromStdString("Unable to write to " + path));
    // The new password is already in effect in memory even though it could not be saved, and the
    // file keeps its old bytes.
    EXPECT_TRUE(Options->VerifyPassword("Neu-Pass9"));
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Obstacles, ChangePasswordSaveFailure,
                         ::testing::Values(TObstacle::ReadOnlyFile, TObstacle::MissingFolder));

TEST_F(ChangePasswordFormUnit, FormHasItsCaptionSizeControlsAndTabOrder) {
    gui::TChangePasswordForm form(*Options, nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral(u"更改管理员密码"));
    EXPECT_EQ(form.minimumSize(), QSize(346, 163));
    EXPECT_EQ(form.maximumSize(), QSize(346, 163));
    EXPECT_EQ(form.font().family(), QStringLiteral(u"宋体"));
    EXPECT_EQ(form.font().pointSize(), 9);

    const std::pair<const char*, QString> rows[] = {{"edtPswd", QStringLiteral(u"新密码：")},
                                                    {"edtConfirmPswd", QStringLiteral(u"新密码确认：")}};
    const char* labels[] = {"Label1", "Label2"};
    for (int i = 0; i < 2; ++i) {
        auto* edit = Child<QLineEdit>(&form, rows[i].first);
        auto* label = Child<QLabel>(&form, labels[i]);
        EXPECT_TRUE(edit->text().isEmpty());
        edit->setText(QStringLiteral("abcd"));
        // Both entries mask their input, one * for each character.
        EXPECT_EQ(edit->displayText(), QStringLiteral("****"));
        EXPECT_EQ(label->text(), rows[i].second);
        // Each label lies wholly to the left of its entry and overlaps it vertically, so they read
        // as one row.
        EXPECT_LE(label->geometry().right(), edit->geometry().left());
        EXPECT_TRUE(label->geometry().top() < edit->geometry().bottom() &&
                    edit->geometry().top() < label->geometry().bottom());
    }

    auto* ok = Child<QPushButton>(&form, "btnOK");
    auto* cancel = Child<QPushButton>(&form, "btnCancel");
    EXPECT_EQ(ok->text(), QStringLiteral(u"确定"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->icon().isNull());
    EXPECT_EQ(cancel->text(), QStringLiteral(u"取消"));
    EXPECT_FALSE(cancel->icon().isNull());
    EXPECT_EQ(Child<QLabel>(&form, "Image1")->pixmap().size(), QSize(48, 48));

    EXPECT_EQ(testsupport::TabOrder(&form),
              (std::vector<QString>{QStringLiteral("edtPswd"), QStringLiteral("edtConfirmPswd"),
                                    QStringLiteral("btnOK"), QStringLiteral("btnCancel")}));
}

} // namespace
