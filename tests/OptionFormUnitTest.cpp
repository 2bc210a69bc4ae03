/*
 * Tests the reader-port dialog TOptionForm against a TOption bound to Option.ini in a temporary
 * folder. The fixture sends every message box through a seam into Boxes, so no real box blocks and
 * the tests can count and inspect them. WhenModal arms a timer before form.exec(), so the click or
 * key press runs inside the dialog's own event loop. The tests cover the layout, which item a
 * stored name selects, what OK, Cancel, Escape and close write, a save that fails, and a reader
 * that takes the new port once the dialog has been used through Configure.
 */
#include "gui/police/OptionFormUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "modes/police/OptionUnit.h"
#include "modes/police/RoutonPoliceUnit.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using police::TOptionForm;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;

// The name is appended to dir as it stands, so dir must already end in a path separator.
static std::unique_ptr<police::TOption> LoadedOption(const std::string& dir) {
    auto option = std::make_unique<police::TOption>(dir + "Option.ini");
    option->Load();
    return option;
}
using testsupport::WriteFileBytes;

namespace {

/// Runs `action` on the modal dialog as soon as it is shown (the dialog's own exec() is running).
void WhenModal(std::function<void(QWidget*)> action) {
    // Polls every 5 ms and re-arms itself until a modal widget exists, with no limit on the number
    // of tries. The first shot may fire before exec() has shown the dialog.
    QTimer::singleShot(5, [action] {
        if (QWidget* modal = QApplication::activeModalWidget())
            action(modal);
        else
            WhenModal(action);
    });
}

// A missing child records a failure that names it, but it is still returned, null included, so the
// test goes on.
template <class T> T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class OptionFormUnit : public ::testing::Test {
protected:
    void SetUp() override {
        // Each box the code under test would show is appended to Boxes instead, so the tests can
        // check count, icon, caption and text without blocking.
        gui::SetMessageBoxSeam([this](const gui::TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    // Cleared so that the lambda capturing this cannot outlive the fixture.
    void TearDown() override { gui::SetMessageBoxSeam(nullptr); }

    /// Option.ini with the given [DoorlockOption] PortName line, then the option loaded from it.
    void Store(const std::string& portName) {
        // The file holds only this section and key, with CRLF line ends, and is reloaded so that
        // Option sees it.
        WriteFileBytes(Dir.File("Option.ini"), "[DoorlockOption]\r\nPortName=" + portName + "\r\n");
        Option->Load();
    }
    std::string StoredFile() const { return ReadFileBytes(Dir.File("Option.ini")); }

    TTempDir Dir;
    // Dir is declared before Option, so it is built when Dir.Dir() is read here. Swapping the two
    // members would hand LoadedOption a folder that does not exist yet.
    std::unique_ptr<police::TOption> Option = LoadedOption(Dir.Dir());
    std::vector<gui::TMessageBoxCall> Boxes;
};

} // namespace

TEST_F(OptionFormUnit, LooksAsDesigned) {
    TOptionForm form(*Option);
    EXPECT_EQ(form.windowTitle(), gui::FromUtf16(u"精伦电子idr系列V2版公安接口配置"));
    // The minimum and maximum sizes are equal, so the dialog cannot be resized.
    EXPECT_EQ(form.minimumSize(), QSize(326, 163));
    EXPECT_EQ(form.maximumSize(), QSize(326, 163));
    EXPECT_EQ(Child<QLabel>(&form, "Label2")->text(), gui::FromUtf16(u"端    口："));
    EXPECT_EQ(Child<QLabel>(&form, "Label2")->geometry(), QRect(47, 35, 48, 13));
    QComboBox* ports = Child<QComboBox>(&form, "PortNameCmb");
    EXPECT_FALSE(ports->isEditable());
    EXPECT_EQ(ports->geometry(), QRect(107, 31, 153, 21));
    // items holds what each entry shows and stored holds the name it saves. They differ only for
    // the first entry, which shows its own text but stores "AUTO".
    QStringList items, stored;
    for (int i = 0; i < ports->count(); ++i) {
        items << ports->itemText(i);
        stored << ports->itemData(i).toString();
    }
    const QStringList named = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                               "USB1", "USB2", "USB3", "USB4", "USB5", "USB6"};
    EXPECT_EQ(items, QStringList{gui::FromUtf16(u"自动")} + named);
    EXPECT_EQ(stored, QStringList{"AUTO"} + named);
    QPushButton* ok = Child<QPushButton>(&form, "OKBtn");
    EXPECT_EQ(ok->text(), gui::FromUtf16(u"确定"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), QRect(74, 89, 73, 23));
    EXPECT_EQ(Child<QPushButton>(&form, "CancelBtn")->text(), gui::FromUtf16(u"取消"));
    EXPECT_EQ(Child<QPushButton>(&form, "CancelBtn")->geometry(), QRect(178, 89, 73, 23));
}

// Items are AUTO at 0, COM1 to COM6 at 1 to 6, and USB1 to USB6 at 7 to 12, so "usb2" selects 8. A
// name no item stores, such as "", "USB", "LPT1", "USB7" or the AUTO item's shown text, leaves the
// index at -1.
TEST_F(OptionFormUnit, SelectsTheStoredNameWithoutRegardToCase) {
    // AUTO's item is found by the name it stores, never by the text it shows.
    const struct {
        const char* Stored;
        int Index;
    } cases[] = {{"COM1", 1}, {"usb2", 8}, {"Com3", 3}, {"USB6", 12}, {"LPT1", -1}, {"", -1},
                 {"USB", -1}, {"AUTO", 0}, {"auto", 0}, {"USB7", -1}, {"自动", -1}};
    for (const auto& c : cases) {
        // The stored name is converted to the ANSI encoding, so the non-ASCII case lands in the
        // file as the program's own encoding would hold it.
        Store(core::Utf8ToAnsi(c.Stored));
        TOptionForm form(*Option);
        EXPECT_EQ(Child<QComboBox>(&form, "PortNameCmb")->currentIndex(), c.Index) << c.Stored;
    }
    // No options file at all: COM1.
    TTempDir empty;
    TOptionForm form(*LoadedOption(empty.Dir()));
    EXPECT_EQ(Child<QComboBox>(&form, "PortNameCmb")->currentText(), "COM1");
}

TEST_F(OptionFormUnit, OkStoresTheListedNameAndShowsTheMessageOnce) {
    // Without a pick, OK saves the stored name of the selected item in its listed case, so "usb2"
    // becomes "USB2" and "auto" becomes "AUTO". "LPT1" selects nothing and saves "". A pick
    // overrides the stored name, so index 7 saves "USB1".
    const struct {
        const char* Stored;
        std::optional<int> Picked; // the item chosen before OK
        std::string Saved;
    } cases[] = {
        {"usb2", {}, "USB2"}, {"LPT1", {}, ""},    {"COM4", {}, "COM4"}, {"auto", {}, "AUTO"},
        {"COM4", 0, "AUTO"},  {"AUTO", 7, "USB1"}, {"AUTO", 1, "COM1"},  {"LPT1", 0, "AUTO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Stored) + " picked " + (c.Picked ? std::to_string(*c.Picked) : "none"));
        Store(c.Stored);
        // The fixture lives through the whole loop, so boxes from the previous case are dropped
        // first.
        Boxes.clear();
        TOptionForm form(*Option);
        if (c.Picked)
            Child<QComboBox>(&form, "PortNameCmb")->setCurrentIndex(*c.Picked);
        WhenModal([](QWidget* modal) { Child<QPushButton>(modal, "OKBtn")->click(); });
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        EXPECT_EQ(Option->PortName(), c.Saved);
        // The whole file is compared, so saving must rewrite only the value of PortName and keep
        // the CRLF layout.
        EXPECT_EQ(StoredFile(), "[DoorlockOption]\r\nPortName=" + c.Saved + "\r\n");
        // ASSERT stops the case before Boxes[0] is read from an empty vector.
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Icon, QMessageBox::Information);
        EXPECT_EQ(Boxes[0].Caption, gui::FromUtf16(u"提示"));
        EXPECT_EQ(Boxes[0].Text, gui::FromUtf16(u"请重新启动程序,以启用设置的参数！"));
    }
}

TEST_F(OptionFormUnit, CancelEscAndCloseStoreNothing) {
    // These are three ways to reject the dialog: the Cancel button, an Escape key press, which
    // QDialog turns into reject, and closing the window.
    const std::vector<std::function<void(QWidget*)>> closers = {
        [](QWidget* modal) { Child<QPushButton>(modal, "CancelBtn")->click(); },
        [](QWidget* modal) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(modal, &escape);
        },
        [](QWidget* modal) { modal->close(); },
    };
    for (const auto& closeIt : closers) {
        Store("usb2");
        TOptionForm form(*Option);
        // Index 3 is COM3. It is chosen but must not be saved.
        Child<QComboBox>(&form, "PortNameCmb")->setCurrentIndex(3);
        WhenModal(closeIt);
        EXPECT_EQ(form.exec(), QDialog::Rejected);
        // The lowercase "usb2" is kept as loaded, so a rejected dialog does not even rewrite the
        // name in its listed case.
        EXPECT_EQ(Option->PortName(), "usb2");
        EXPECT_EQ(StoredFile(), "[DoorlockOption]\r\nPortName=usb2\r\n");
        EXPECT_TRUE(Boxes.empty());
    }
}

TEST_F(OptionFormUnit, SaveThatFailsShowsTheErrorAndKeepsTheDialogOpen) {
    // The folder does not exist, so Save must fail. This Option is never loaded and starts from
    // its default.
    Option = std::make_unique<police::TOption>(Dir.File("no-such-folder/Option.ini"));
    TOptionForm form(*Option);
    // Index 7 is USB1.
    Child<QComboBox>(&form, "PortNameCmb")->setCurrentIndex(7);
    std::optional<bool> openAfterOk;
    WhenModal([&](QWidget* modal) {
        Child<QPushButton>(modal, "OKBtn")->click();
        // The dialog is still visible after OK, so OK did not accept it. Cancel then ends exec().
        openAfterOk = modal->isVisible();
        Child<QPushButton>(modal, "CancelBtn")->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_EQ(openAfterOk, true);
    EXPECT_EQ(Option->PortName(), "USB1"); // already taken over before the write failed
    ASSERT_EQ(Boxes.size(), 1u);
    // A failed save is reported with the Critical icon, unlike the Information box that a
    // successful OK shows.
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
}

TEST_F(OptionFormUnit, ReaderConfigureOpensTheDialogWithoutOwnerAndTheNextReadUsesTheNewPort) {
    std::vector<int> ports;
    // The lambdas below capture nothing, so they reach ports through this static pointer. It is
    // reset at the end of the test.
    static std::vector<int>* seen = nullptr;
    seen = &ports;
    // Only the first function records its argument, the port number of a read. The others return
    // fixed results.
    police::TSdtapi functions{[](int port) {
                                  seen->push_back(port);
                                  return 1;
                              },
                              [] { return 1; },
                              [](char*, char*, char*, char*, char*, char*, char*, char*, char*) { return 0; },
                              [] { return 1; }};
    core::TLogFile log(Dir.File("test.LOG"));
    police::TRoutonPolice reader(functions, *Option, log);
    // This second reader shares the same Option and log. Its Configure runs ExecuteOptionForm.
    police::TRoutonPolice configurable("", Dir.Dir(), *Option, log, police::ExecuteOptionForm);
    // Before the dialog the name is the default COM1, so this read records 0.
    reader.ReadCard();
    bool shown = false;
    WhenModal([&](QWidget* modal) {
        shown = dynamic_cast<TOptionForm*>(modal) != nullptr;
        EXPECT_EQ(modal->parentWidget(), nullptr);
        // USB1 is item 7 of the combo box.
        Child<QComboBox>(modal, "PortNameCmb")->setCurrentText("USB1");
        Child<QPushButton>(modal, "OKBtn")->click();
    });
    configurable.Configure();
    EXPECT_TRUE(shown);
    reader.ReadCard();
    // The same reader object, untouched in between, reads on 1001 after the dialog, so it takes
    // the port number from the shared Option at the time of each read.
    EXPECT_EQ(ports, (std::vector<int>{0, 1001}));
    // The static pointer would otherwise point at a local that is gone.
    seen = nullptr;
}
