/*
 * Checks the about dialog. For each mode it checks the caption, title and version, and that no
 * label is left showing its own object name. It also checks the fixed layout and font of the
 * police form, and that Enter, a click and Alt+O each close the dialog as accepted while OK holds
 * the focus.
 */
#include "gui/AboutFormUnit.h"

#include "gui/UiTextUnit.h"
#include "program/ModeTableUnit.h"
#include "support/UiTestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::Child;

class AboutFormUnit : public ::testing::Test {
protected:
    // The default mode's title, used by the tests that need any one form.
    const QString PoliceTitle = gui::FromUtf16(program::DefaultMode().Title);
};

TEST_F(AboutFormUnit, EveryModeShowsItsCaptionTitleAndVersionAndNoPlaceholder) {
    struct TCase {
        const char* Mode;
        QString Caption;
        QString Title;
    };
    const TCase cases[] = {
        {"doorlock", QStringLiteral(u"关于 TolvaneOstrel门锁接口"), QStringLiteral(u"TolvaneOstrel门锁接口")},
        {"police", QStringLiteral(u"关于 TolvaneOstrel公安接口"), QStringLiteral(u"TolvaneOstrel公安接口")},
        {"member", QStringLiteral(u"关于 TolvaneOstrel会员卡接口"),
         QStringLiteral(u"TolvaneOstrel会员卡接口")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        // FindMode's result is dereferenced, so each case's name must be in the mode table.
        gui::TAboutForm form(gui::FromUtf16(program::FindMode(c.Mode)->Title));
        EXPECT_EQ(form.windowTitle(), c.Caption);
        EXPECT_EQ(Child<QLabel>(&form, "lblAppTitle")->text(), c.Title);
        // The version is 版本 followed by the version the build passes in as TOLVANE_TEST_VERSION.
        EXPECT_EQ(Child<QLabel>(&form, "lblVersion")->text(),
                  QStringLiteral(u"版本 ") + QStringLiteral(TOLVANE_TEST_VERSION));
        for (const char* name : {"lblCopyright", "lblCompany"})
            EXPECT_FALSE(Child<QLabel>(&form, name)->text().isEmpty()) << name;
        // A label whose text equals its object name would be a placeholder that was never filled.
        for (QLabel* label : form.findChildren<QLabel*>())
            EXPECT_NE(label->text(), label->objectName());
        EXPECT_TRUE(Child<QPlainTextEdit>(&form, "mmo")->toPlainText().isEmpty());
    }
}

TEST_F(AboutFormUnit, ControlsSitWhereTheyBelong) {
    gui::TAboutForm form(PoliceTitle);
    EXPECT_EQ(form.parent(), nullptr);
    // Equal minimum and maximum sizes pin the dialog at 413×262.
    EXPECT_EQ(form.minimumSize(), QSize(413, 262));
    EXPECT_EQ(form.maximumSize(), QSize(413, 262));
    EXPECT_EQ(form.font().family(), QStringLiteral(u"宋体"));
    EXPECT_EQ(form.font().pointSize(), 9);

    const std::pair<const char*, QPoint> labels[] = {{"Image1", {12, 12}},
                                                     {"lblAppTitle", {156, 16}},
                                                     {"lblVersion", {156, 35}},
                                                     {"lblCopyright", {156, 53}},
                                                     {"lblCompany", {156, 72}}};
    for (const auto& [name, place] : labels)
        EXPECT_EQ(Child<QWidget>(&form, name)->pos(), place) << name;
    auto* picture = Child<QLabel>(&form, "Image1");
    EXPECT_EQ(picture->size(), QSize(132, 238));
    // A pixmap the size of its label means the picture is shown unscaled.
    EXPECT_EQ(picture->pixmap().size(), QSize(132, 238));

    auto* memo = Child<QPlainTextEdit>(&form, "mmo");
    EXPECT_EQ(memo->geometry(), QRect(156, 96, 245, 125));
    EXPECT_FALSE(memo->isEnabled());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    auto* ok = Child<QPushButton>(&form, "btnOK");
    EXPECT_EQ(ok->geometry(), QRect(330, 230, 73, 23));
    EXPECT_EQ(ok->text(), QStringLiteral(u"确定(&O)"));
}

TEST_F(AboutFormUnit, OkHasTheFocusAndEnterClickOrAccessKeyCloses) {
    struct TCase {
        const char* Name;
        std::function<void(QWidget*)> Close;
    };
    const TCase cases[] = {
        {"Enter", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }},
        {"click", [](QWidget* d) { testsupport::ClickButton(d, "btnOK"); }},
        {"Alt+O",
         [](QWidget* d) {
             // Access keys work in the active window only.
             d->activateWindow();
             // An ASSERT inside the lambda returns only from the lambda. The wait below then tells
             // whether the key closed the dialog.
             ASSERT_TRUE(QTest::qWaitForWindowActive(d));
             QTest::keyClick(d->focusWidget(), Qt::Key_O, Qt::AltModifier);
             // An access key presses the button a moment later, as a click would look.
             EXPECT_TRUE(QTest::qWaitFor([d] { return !d->isVisible(); }));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        gui::TAboutForm form(PoliceTitle);
        testsupport::TModalDriver driver;
        driver.Then([&](QWidget* dialog) {
            EXPECT_EQ(dialog->focusWidget(), Child<QPushButton>(dialog, "btnOK"));
            c.Close(dialog);
        });
        // exec() runs the modal loop, inside which the driver's step checks the focus and closes
        // the dialog. A pending count of 0 means that step ran.
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        EXPECT_EQ(driver.Pending(), 0u);
    }
}

} // namespace
