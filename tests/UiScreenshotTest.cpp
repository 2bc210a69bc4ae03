// Takes the screenshots of docs/screenshots when TOLVANE_SCREENSHOT_DIR names a folder; skipped
// otherwise. Run under a real display server with a CJK font, e.g.:
//   TOLVANE_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb xvfb-run -a build/bin/ui_tests
//   --gtest_filter='UiScreenshot*'
#include "gui/AboutFormUnit.h"
#include "gui/ChangePasswordFormUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "gui/MainFormUnit.h"
#include "gui/UiTextUnit.h"
#include "program/ModeTableUnit.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

/// Saves the window as `name`.png with a plain title bar that shows its caption: grabbing a widget
/// renders its client area only, and a bare display server draws no window frames.
void SaveShot(QWidget& window, const QString& dir, const QString& name) {
    QApplication::processEvents();
    // Focus selects an edit's text; the shot shows the masked characters plainly instead.
    for (QLineEdit* edit : window.findChildren<QLineEdit*>())
        edit->deselect();
    const QPixmap client = window.grab();
    constexpr int border = 1, titleHeight = 24;
    QImage shot(client.width() + 2 * border, client.height() + titleHeight + border, QImage::Format_RGB32);
    shot.fill(QColor(0x6d, 0x6d, 0x6d));
    QPainter painter(&shot);
    painter.fillRect(border, border, client.width(), titleHeight - border, QColor(0xdc, 0xe6, 0xf2));
    QFont font = QApplication::font();
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(border + 8, border, client.width() - 16, titleHeight - border),
                     Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    painter.drawPixmap(border, titleHeight, client);
    painter.end();
    ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(UiScreenshot, MainWindowPasswordDialogsAndAbout) {
    const QString dir = qEnvironmentVariable("TOLVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set TOLVANE_SCREENSHOT_DIR to take the screenshots";
    testsupport::TTempDir temp;
    auto services = testsupport::TestServices(temp.Dir());
    services->Options->PolicePortNo = testsupport::FreePort();
    {
        const program::TModeDescriptor& mode = program::DefaultMode();
        gui::TMainForm main(mode, services);
        main.show();
        SaveShot(main, dir, QStringLiteral("MainForm"));

        gui::TCheckPasswordForm check(*services->Options, &main);
        testsupport::SetEditText(&check, "edtPswd", QStringLiteral(TOLVANE_TEST_DEFAULT_PASSWORD));
        check.show();
        SaveShot(check, dir, QStringLiteral("CheckPasswordForm"));
        check.hide();

        gui::TChangePasswordForm change(*services->Options, &main);
        testsupport::SetEditText(&change, "edtPswd", QStringLiteral("new-pass"));
        testsupport::SetEditText(&change, "edtConfirmPswd", QStringLiteral("new-pass"));
        change.show();
        SaveShot(change, dir, QStringLiteral("ChangePasswordForm"));
        change.hide();

        gui::TAboutForm about(gui::FromUtf16(mode.Title));
        about.show();
        SaveShot(about, dir, QStringLiteral("AboutForm"));
        about.hide();
    }
}

} // namespace
