/*
 * Tests the modal administrator-password dialog through gui::CheckPassword, using an options file
 * whose stored password SetUp writes as Admin7. Each run test arms a TModalDriver with a callback
 * before calling CheckPassword. That call blocks while the dialog is open, and the callback types,
 * clicks and inspects the dialog from inside it. Message boxes raised for a wrong password land in
 * the fixture's TMessageRecorder, and the helper checks that each one has the same icon, caption
 * and text. The layout test builds TCheckPasswordForm directly and never shows it.
 */
#include "gui/CheckPasswordFormUnit.h"

#include "core/SysOptionUnit.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::Child;

// The exact text every wrong-password box must show, including the blank before the full-width
// exclamation mark.
const QString WrongPassword = QStringLiteral(u"密码错误 ！");

// Each test gets its own temporary folder, options file and recorder, so stored passwords and
// recorded boxes never carry over between tests.
class CheckPasswordFormUnit : public ::testing::Test {
protected:
    void SetUp() override {
        // A plain stored password keeps each check cheap; the hash form is checked with the change.
        testsupport::WriteFileBytes(Temp.File("Option.ini"), "[SysOption]\r\nPassword=Admin7\r\n");
        // The options are read from the file written just above, and Load comes after that write
        // so they hold Admin7 before any dialog checks a password.
        Options = std::make_unique<core::TSysOption>(Temp.File("Option.ini"));
        Options->Load();
    }

    testsupport::TTempDir Temp;
    std::unique_ptr<core::TSysOption> Options;
    testsupport::TMessageRecorder Messages;
};

// ASSERT_EQ returns from this helper alone on a count mismatch, so the loop never checks boxes
// that should not exist; with count 0 the helper only checks that no box appeared.
void ExpectWrongPasswordMessages(const std::vector<gui::TMessageBoxCall>& calls, std::size_t count) {
    ASSERT_EQ(calls.size(), count);
    for (const gui::TMessageBoxCall& call : calls) {
        EXPECT_EQ(call.Icon, QMessageBox::Critical);
        EXPECT_EQ(call.Caption, QStringLiteral(u"提示"));
        EXPECT_EQ(call.Text, WrongPassword);
    }
}

// Both ends are trimmed and the rest is compared case-sensitively. The third case shows that
// control characters at either end are trimmed like blanks, while an inner blank ("Admin 7") still
// fails. An empty entry is refused with a box like any other wrong one.
TEST_F(CheckPasswordFormUnit, TypedTextIsTrimmedThenComparedExactly) {
    struct TCase {
        QString Typed;
        bool Accepted;
    };
    const TCase cases[] = {
        {QStringLiteral("Admin7"), true},
        {QStringLiteral("  Admin7\t "), true},
        {QStringLiteral("\x01"
                        "Admin7\x1f"),
         true},
        {QStringLiteral("admin7"), false},
        {QStringLiteral("ADMIN7"), false},
        {QStringLiteral("Admin 7"), false},
        {QStringLiteral("Admin7x"), false},
        {QString(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        // The fixture's recorder lives across the loop, so it is emptied per case and each case
        // counts only its own box.
        Messages.Calls.clear();
        bool stayedOpen = false;
        // A fresh driver per case, made before CheckPassword, because its callback has to run
        // inside the modal loop that call starts.
        testsupport::TModalDriver driver;
        driver.Then([&](QWidget* dialog) {
            testsupport::SetEditText(dialog, "edtPswd", c.Typed);
            testsupport::ClickButton(dialog, "btnOK");
            // A rejected password leaves the dialog up, while an accepted one closes it and ends
            // CheckPassword.
            stayedOpen = dialog->isVisible();
            if (stayedOpen) {
                // Ready for another try: the typed text kept, the focus back in the edit.
                QLineEdit* edit = Child<QLineEdit>(dialog, "edtPswd");
                EXPECT_EQ(edit->text(), c.Typed);
                EXPECT_EQ(dialog->focusWidget(), edit);
                // Cancel ends a dialog left open after a rejected try, so CheckPassword returns
                // false and the next case can run.
                testsupport::ClickButton(dialog, "btnCancel");
            }
        });
        EXPECT_EQ(gui::CheckPassword(nullptr, *Options), c.Accepted);
        EXPECT_EQ(stayedOpen, !c.Accepted);
        ExpectWrongPasswordMessages(Messages.Calls, c.Accepted ? 0 : 1);
    }
}

// A wrong try neither closes the dialog nor starts another one: three rejections, each with its
// own box, then the right password in the same dialog returns true.
TEST_F(CheckPasswordFormUnit, RightPasswordAfterThreeWrongOnesIsAcceptedInTheSameDialog) {
    testsupport::TModalDriver driver;
    driver.Then([&](QWidget* dialog) {
        for (const char* wrong : {"admin7", "Admin", "Admin77"}) {
            testsupport::SetEditText(dialog, "edtPswd", QString::fromLatin1(wrong));
            testsupport::ClickButton(dialog, "btnOK");
            EXPECT_TRUE(dialog->isVisible()) << wrong;
        }
        testsupport::SetEditText(dialog, "edtPswd", QStringLiteral("Admin7"));
        testsupport::ClickButton(dialog, "btnOK");
    });
    EXPECT_TRUE(gui::CheckPassword(nullptr, *Options));
    // Seen holds one caption per dialog the driver met, so a single entry shows that all four
    // tries went to one dialog.
    EXPECT_EQ(driver.Seen, std::vector<QString>{QStringLiteral(u"请输入管理员密码")});
    ExpectWrongPasswordMessages(Messages.Calls, 3);
}

// Enter acts as the default OK button. Cancel, Escape and the window's close all return false even
// though the right password is typed, and none of the four ways raises a box.
TEST_F(CheckPasswordFormUnit, EnterIsOkAndEveryWayOfCancellingReturnsFalse) {
    struct TCase {
        const char* Name;
        std::function<void(QWidget*)> Finish;
        bool Accepted;
    };
    const TCase cases[] = {
        {"Enter", [](QWidget* d) { QTest::keyClick(Child<QLineEdit>(d, "edtPswd"), Qt::Key_Return); }, true},
        {"Cancel button", [](QWidget* d) { testsupport::ClickButton(d, "btnCancel"); }, false},
        {"Escape", [](QWidget* d) { QTest::keyClick(Child<QLineEdit>(d, "edtPswd"), Qt::Key_Escape); },
         false},
        {"close box", [](QWidget* d) { d->close(); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TModalDriver driver;
        driver.Then([&](QWidget* dialog) {
            // The right password is typed in every case: only the way out decides.
            testsupport::SetEditText(dialog, "edtPswd", QStringLiteral("Admin7"));
            c.Finish(dialog);
        });
        EXPECT_EQ(gui::CheckPassword(nullptr, *Options), c.Accepted);
        // The recorder is not cleared between these cases, so this also shows that no earlier case
        // left a box behind.
        EXPECT_TRUE(Messages.Calls.empty());
    }
}

// Equal minimum and maximum sizes fix the form at 306 by 140. The edit masks what is typed, OK is
// the default button, both buttons carry icons, and the label sits on the edit's row, to its left.
TEST_F(CheckPasswordFormUnit, FormHasItsCaptionSizeControlsAndTabOrder) {
    gui::TCheckPasswordForm form(*Options, nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral(u"请输入管理员密码"));
    EXPECT_EQ(form.minimumSize(), QSize(306, 140));
    EXPECT_EQ(form.maximumSize(), QSize(306, 140));
    EXPECT_EQ(form.font().family(), QStringLiteral(u"宋体"));
    EXPECT_EQ(form.font().pointSize(), 9);

    auto* edit = Child<QLineEdit>(&form, "edtPswd");
    edit->setText(QStringLiteral("abc"));
    // One asterisk shows for each typed character.
    EXPECT_EQ(edit->displayText(), QStringLiteral("***"));

    auto* ok = Child<QPushButton>(&form, "btnOK");
    auto* cancel = Child<QPushButton>(&form, "btnCancel");
    EXPECT_EQ(ok->text(), QStringLiteral(u"确定"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->icon().isNull());
    EXPECT_EQ(cancel->text(), QStringLiteral(u"取消"));
    EXPECT_FALSE(cancel->icon().isNull());

    auto* label = Child<QLabel>(&form, "Label1");
    EXPECT_EQ(label->text(), QStringLiteral(u"密码："));
    // The label ends at or before the edit's left edge, so it is on the left.
    EXPECT_LE(label->geometry().right(), edit->geometry().left());
    // The vertical spans overlap, which puts the label and the edit on the same row.
    EXPECT_TRUE(label->geometry().top() < edit->geometry().bottom() &&
                edit->geometry().top() < label->geometry().bottom());
    EXPECT_EQ(Child<QLabel>(&form, "Image1")->pixmap().size(), QSize(32, 32));

    // Focus moves from the edit to OK, then to Cancel.
    EXPECT_EQ(testsupport::TabOrder(&form),
              (std::vector<QString>{QStringLiteral("edtPswd"), QStringLiteral("btnOK"),
                                    QStringLiteral("btnCancel")}));
}

} // namespace
