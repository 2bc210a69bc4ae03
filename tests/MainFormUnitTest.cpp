#include "app/InterfaceModeUnit.h"
#include "app/MainFormUnit.h"
#include "app/UiMessageBoxUnit.h"
#include "core/DateTimeUnit.h"
#include "core/SysOptionUnit.h"
#include "support/TestSupport.h"
#include "ui_MainFormUnit.h"

#include <QAction>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace app;

namespace {

class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        core::SysOption->PolicePortNo = testsupport::FreePort();
        core::SysOption->DoorlockPortNo = testsupport::FreePort();
        core::SysOption->MemberPortNo = testsupport::FreePort();
        SetMessageBoxSeam([this](const TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    void TearDown() override {
        SetMessageBoxSeam(nullptr);
        InterfaceMode = 0;
    }

    testsupport::TTempDir Dir;
    testsupport::TScopedProcessObjects Objects{Dir.Dir()};
    std::vector<TMessageBoxCall> Boxes;
};

QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace

TEST_F(MainForm, EachModeHasItsCaptionStartLineAndListener) {
    struct Case {
        std::int32_t Mode;
        const char* Caption;
        const char* StartLine;
        std::int32_t core::TSysOption::*Port;
    } cases[] = {
        {DoorlockMode, "TolvaneOstrel门锁接口", "门锁接口监听服务器已经启动...", &core::TSysOption::DoorlockPortNo},
        {PoliceMode, "TolvaneOstrel公安接口", "公安接口监听服务器已经启动...", &core::TSysOption::PolicePortNo},
        {MemberMode, "TolvaneOstrel会员卡接口", "会员卡接口监听服务器已经启动...", &core::TSysOption::MemberPortNo},
    };
    for (const Case& c : cases) {
        InterfaceMode = c.Mode;
        {
            TMainForm form;
            EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.Caption));
            EXPECT_EQ(ApplicationTitle(), QString::fromUtf8(c.Caption));
            EXPECT_EQ(form.Controls()->InfoMemo->toPlainText(), QString::fromUtf8(c.StartLine));
            EXPECT_EQ(form.Server().Port(), core::SysOption.get()->*c.Port);
            EXPECT_TRUE(testsupport::Exchange(form.Server().Port(), std::string(1, '\0')).Connected);
            EXPECT_TRUE(form.StopServer());
            EXPECT_EQ(form.Controls()->InfoMemo->toPlainText(),
                      QString::fromUtf8(c.StartLine) + "\n" + QString::fromUtf8("接口监听服务器已经停止。"));
        }
    }
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(core::FormatSettings().ShortDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(core::FormatSettings().LongTimeFormat, "hh:mm:ss");
}

TEST_F(MainForm, HasTheMenusToolBarAndEmptyStatusBar) {
    InterfaceMode = PoliceMode;
    TMainForm form;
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
    InterfaceMode = PoliceMode;
    core::TInterfaceServer other([] { return nullptr; });
    other.Start(static_cast<std::uint16_t>(core::SysOption->PolicePortNo));
    TMainForm form;
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Controls()->InfoMemo->toPlainText(), QString::fromUtf8("公安接口监听服务器已经启动..."));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Boxes[0].Text.contains("already in use")) << Boxes[0].Text.toStdString();
    EXPECT_FALSE(form.Server().Active());
}
