/*
 * Tests TDoorlockTestForm, a window whose buttons drive a TBaseDoorlock device through a
 * TCardIssuer built from the test's options and record store. The fixture creates a new database,
 * hands the opened TDoorlockRecordManager to the shared services while keeping a raw pointer to
 * it, and records message boxes through a seam instead of showing them. The tests check the
 * window's fixed layout and initial times, what a write sends to the device and stores, how read
 * results are shown, and how each button maps to a device call. They also check that an unparsable
 * time stops everything and that the main window's test action opens the form modally only when a
 * device is set.
 */
#include "gui/doorlock/DoorlockTestFormUnit.h"

#include "core/DateTimeUnit.h"
#include "core/SysOptionUnit.h"
#include "gui/MainFormUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "modes/doorlock/BaseDoorlockUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/DoorlockSimulatorUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/TestSupport.h"
#include "ui_DoorlockTestFormUnit.h"
#include "ui_MainFormUnit.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace doorlock;
using testsupport::TRawDatabase;

namespace {

// Converts to code-page bytes so edit texts compare directly with FormatDateTime strings.
std::string Text(const QLineEdit* edit) {
    return gui::ToAnsi(edit->text());
}
// This is the same millisecond format the simulator's trace uses for times.
std::string TraceTime(core::TDateTime value) {
    return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

/// An encoder whose every operation fails without touching the card number.
class TFailingEncoder : public TBaseDoorlock {
public:
    void Configure() override {}
    bool OpenPort() override { return false; }
    bool Beep() override { return false; }
    bool ClosePort() override { return false; }
    // Both fail without assigning the out number, so the caller sees the value it set beforehand,
    // which is 0 in these tests.
    bool WriteCard(const TCardOrder&, std::int64_t&) override { return false; }
    bool ReadCard(std::int64_t&) override { return false; }
    bool EraseCard() override { return false; }
};

class DoorlockTestForm : public ::testing::Test {
protected:
    void SetUp() override {
        core::SetProcessFormats();
        // The database file must not exist yet; the ASSERT ends SetUp, and with it the test,
        // otherwise.
        ASSERT_EQ(CreateDatabase(DatabasePath), TCreateDatabaseResult::Created);
        auto store = std::make_unique<TDoorlockRecordManager>(*Services->Log);
        store->Open(DatabasePath);
        // The raw pointer is taken before the move; Services->Store owns the object and keeps it
        // alive as long as the fixture.
        Store = store.get();
        Services->Store = std::move(store);
        // The lambda captures this, so TearDown clears the seam before the fixture is destroyed.
        gui::SetMessageBoxSeam([this](const gui::TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    void TearDown() override { gui::SetMessageBoxSeam(nullptr); }
    void Settings(bool native, bool save, int delay = 0, int delay2 = 0) {
        Services->Options->UseNativeDoorlockDb = native;
        Services->Options->SaveDoorlockRecord = save;
        Services->Options->DelayMinutes = delay;
        Services->Options->DelayMinutes2 = delay2;
    }
    /// The card issuer the window works with: the test's options and store, `device` (default: the
    /// simulator).
    TCardIssuer Issuer(TBaseDoorlock* device = nullptr) {
        // A null device falls back to the fixture's Simulator.
        return TCardIssuer(*Services->Options, Store, device ? device : &Simulator);
    }
    std::vector<std::vector<std::string>> Records() {
        // The column order here is the order the expected rows in the tests are written in.
        return TRawDatabase(DatabasePath)
            .Rows("select RegisterId, CardNo, RoomNo, CardType, IsCopy, GuestName from T_IssueCardRecord");
    }

    // Dir comes first because Services, DatabasePath and Simulator are built from its path, and
    // members are initialised in declaration order.
    testsupport::TTempDir Dir;
    std::shared_ptr<program::TServices> Services = testsupport::TestServices(Dir.Dir());
    TDoorlockRecordManager* Store = nullptr;
    std::string DatabasePath = DatabaseFileName(Dir.Dir());
    TDoorlockSimulator Simulator{Dir.Dir()};
    std::vector<gui::TMessageBoxCall> Boxes;
};

} // namespace

// TDateTime counts in days, so 1.0/24 is one hour and +2 is two days. Either bracketing clock
// value may match, because a second can tick over between them. 19 characters is "yyyy-mm-dd
// hh:nn:ss", with no milliseconds.
TEST_F(DoorlockTestForm, OpensWithTheStartAnHourAgoTheEndInTwoDaysAndTheDefaultRoom) {
    const core::TDateTime before = core::Now();
    TDoorlockTestForm form(Issuer());
    const core::TDateTime after = core::Now();
    auto* ui = form.Controls();
    // The texts are taken from one reading of the clock between `before` and `after`.
    const std::string checkIn = Text(ui->CheckInDateTimeTxt);
    EXPECT_TRUE(checkIn == core::FormatDateTime("yyyy-mm-dd hh:nn:ss", before - 1.0 / 24) ||
                checkIn == core::FormatDateTime("yyyy-mm-dd hh:nn:ss", after - 1.0 / 24))
        << checkIn;
    const std::string checkOut = Text(ui->CheckOutDateTimeTxt);
    EXPECT_TRUE(checkOut == core::FormatDateTime("yyyy-mm-dd hh:nn:ss", before + 2) ||
                checkOut == core::FormatDateTime("yyyy-mm-dd hh:nn:ss", after + 2))
        << checkOut;
    EXPECT_EQ(checkIn.size(), 19u);

    EXPECT_EQ(form.objectName(), "DoorlockTestForm");
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("测试"));
    // The minimum and maximum sizes are equal, so the window has a fixed size.
    EXPECT_EQ(form.minimumSize(), QSize(599, 394));
    EXPECT_EQ(form.maximumSize(), QSize(599, 394));
    struct Control {
        QWidget* Widget;
        QRect Geometry;
        const char* Text;
    } controls[] = {
        {ui->Label1, {104, 312, 24, 13}, "卡号"},
        {ui->Label4, {392, 152, 27, 13}, "房号:"},
        {ui->Label3, {248, 152, 27, 13}, "楼层:"},
        {ui->Label2, {104, 152, 27, 13}, "楼号:"},
        {ui->Label8, {304, 200, 12, 13}, "到"},
        {ui->Label7, {96, 200, 60, 13}, "起始时间："},
        {ui->OpenPortBtn, {144, 24, 75, 25}, "打开串口"},
        {ui->ClosePortBtn, {424, 24, 75, 25}, "关闭串口"},
        {ui->CardNoTxt, {160, 304, 121, 21}, ""},
        {ui->RoomNoTxt, {424, 152, 71, 21}, "01"},
        {ui->RoomFloorCodeTxt, {280, 152, 71, 21}, "01"},
        {ui->RoomBuildingCodeTxt, {160, 152, 71, 21}, "00"},
        {ui->ReadCardBtn, {320, 304, 75, 25}, "读卡"},
        {ui->WriteCardBtn, {424, 248, 75, 25}, "写卡"},
        {ui->EraseCardBtn, {424, 304, 75, 25}, "销卡"},
        {ui->CheckInDateTimeTxt, {160, 200, 121, 21}, nullptr},
        {ui->CheckOutDateTimeTxt, {336, 200, 121, 21}, nullptr},
        {ui->beepBtn, {280, 24, 75, 25}, "Beep"},
        {ui->IsCopyCheckBox, {320, 256, 57, 17}, "复制"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.Widget->objectName().toStdString());
        EXPECT_EQ(c.Widget->geometry(), c.Geometry);
        // The two time edits have no fixed text because it depends on the clock.
        if (c.Text) {
            EXPECT_EQ(c.Widget->property("text").toString(), QString::fromUtf8(c.Text));
        }
    }
    EXPECT_FALSE(ui->IsCopyCheckBox->isChecked());
}

TEST_F(DoorlockTestForm, WriteUsesTheTimesAsEnteredTheDefaultRoomAndTheGuestTest) {
    // Trace fields: empty register id, room 00/01/01, guest "Test", both typed times unchanged,
    // copy flag 0. In the stored record, RoomNo is the three codes joined as "000101", CardNo is
    // the simulator's 321, and CheckInTime is the parsed typed start.
    Settings(false, true, 30, 60); // the delays do not apply to this window
    testsupport::WriteFileBytes(Dir.File("DeviceSimulator.ini"), "[Doorlock]\r\nCardNo=321\r\n");
    TDoorlockTestForm form(Issuer());
    form.Controls()->CheckInDateTimeTxt->setText("2024-03-05 14:00:00");
    form.Controls()->CheckOutDateTimeTxt->setText("2024-03-07 12:00:00");
    form.Controls()->WriteCardBtn->click();
    EXPECT_EQ(testsupport::SimulatorTrace(Dir.Dir()),
              (std::vector<std::vector<std::string>>{
                  {"WriteCard", "", "00", "01", "01", "Test", "2024-03-05 14:00:00.000",
                   "2024-03-05 14:00:00.000", "2024-03-07 12:00:00.000", "2024-03-07 12:00:00.000", "0"}}));
    EXPECT_EQ(Records(), (std::vector<std::vector<std::string>>{{"", "321", "000101", "1", "0", "Test"}}));
    EXPECT_EQ(TRawDatabase(DatabasePath).Doubles("select CheckInTime from T_IssueCardRecord"),
              std::vector<double>{core::StrToDateTime("2024-03-05 14:00:00")});
    EXPECT_TRUE(Boxes.empty());
}

// With the local database on, a copy's start in trace field 6 is the room's stored time,
// 45300.987654321 shown to the millisecond, not the form's text; field 10 is the copy flag "1".
TEST_F(DoorlockTestForm, CopyWithTheLocalDatabaseGetsTheRoomsStoredStart) {
    Settings(true, false);
    const core::TDateTime stored = 45300.987654321;
    Store->AddRoom("000101", stored);
    TDoorlockTestForm form(Issuer());
    form.Controls()->IsCopyCheckBox->setChecked(true);
    form.Controls()->WriteCardBtn->click();
    auto trace = testsupport::SimulatorTrace(Dir.Dir());
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0][6], TraceTime(stored));
    EXPECT_EQ(trace[0][10], "1");
}

TEST_F(DoorlockTestForm, FailedWriteStillRecordedWithCardNumberZero) {
    Settings(false, true);
    TFailingEncoder untouched; // fails and leaves the number alone
    TDoorlockTestForm form(Issuer(&untouched));
    form.Controls()->WriteCardBtn->click();
    // The failed write is still saved, with card number 0 because the encoder never assigned it.
    EXPECT_EQ(Records(), (std::vector<std::vector<std::string>>{{"", "0", "000101", "1", "0", "Test"}}));
}

// Each case rewrites the ini and builds a new form. The shown number is whatever the device left:
// -42 as is, 9 even though Result=0 makes the read fail, and 0 from the failing encoder.
TEST_F(DoorlockTestForm, ReadShowsTheNumberWhateverTheResult) {
    struct Case {
        TBaseDoorlock* Device;
        std::string Ini;
        std::string Shown;
    } cases[] = {
        {&Simulator, "CardNo=-42", "-42"},
        {&Simulator, "Result=0\r\nCardNo=9", "9"}, // the number the device left, also on failure
        {nullptr, "", "0"},                        // a device that fails without touching it
    };
    TFailingEncoder untouched;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shown);
        testsupport::WriteFileBytes(Dir.File("DeviceSimulator.ini"), "[Doorlock]\r\n" + c.Ini);
        TDoorlockTestForm form(Issuer(c.Device ? c.Device : &untouched));
        form.Controls()->ReadCardBtn->click();
        EXPECT_EQ(Text(form.Controls()->CardNoTxt), c.Shown);
    }
}

TEST_F(DoorlockTestForm, ButtonsCallTheirDeviceOperations) {
    TDoorlockTestForm form(Issuer());
    auto* ui = form.Controls();
    ui->OpenPortBtn->click();
    ui->beepBtn->click();
    ui->EraseCardBtn->click();
    ui->ClosePortBtn->click();
    // Each button makes exactly one device call, traced in the order clicked.
    EXPECT_EQ(testsupport::SimulatorTrace(Dir.Dir()),
              (std::vector<std::vector<std::string>>{{"OpenPort"}, {"Beep"}, {"EraseCard"}, {"ClosePort"}}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DoorlockTestForm, TimeThatDoesNotParseShowsTheErrorAndTouchesNothing) {
    Settings(true, true);
    struct Case {
        const char* CheckIn;
        const char* CheckOut;
    } cases[] = {{"2024-02-30 10:00:00", "2024-03-07 12:00:00"}, {"2024-03-05 14:00:00", "tomorrow"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CheckIn);
        Boxes.clear();
        TDoorlockTestForm form(Issuer());
        form.Controls()->CheckInDateTimeTxt->setText(c.CheckIn);
        form.Controls()->CheckOutDateTimeTxt->setText(c.CheckOut);
        form.Controls()->IsCopyCheckBox->setChecked(true);
        form.Controls()->WriteCardBtn->click();
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_TRUE(Boxes[0].Text.contains("is not a valid date and time")) << Boxes[0].Text.toStdString();
        EXPECT_TRUE(testsupport::SimulatorTrace(Dir.Dir()).empty());
        EXPECT_TRUE(Records().empty());
        EXPECT_TRUE(TRawDatabase(DatabasePath).Rows("select * from T_Room").empty());
    }
}

TEST_F(DoorlockTestForm, MainWindowTestActionOpensItModallyInDoorLockModeWithADevice) {
    Services->Options->DoorlockPortNo = testsupport::FreePort();
    gui::TMainForm mainForm(*program::FindMode("doorlock"), Services);
    for (bool withDevice : {true, false}) {
        SCOPED_TRACE(withDevice);
        if (withDevice)
            Services->Device = std::make_unique<TDoorlockSimulator>(Dir.Dir());
        else
            Services->Device.reset();
        QString shown;
        bool wasModal = false;
        // The timer is queued before the action. When the dialog opens, its modal event loop runs
        // the timer, which reads the title and modality and then rejects the dialog so trigger
        // returns.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<TDoorlockTestForm*>(QApplication::activeModalWidget())) {
                shown = dialog->windowTitle();
                wasModal = dialog->isModal();
                dialog->reject();
            }
        });
        mainForm.Controls()->TestAction->trigger();
        // With no device nothing opens, so this runs the pending lambda now, while the locals it
        // refers to still exist.
        QApplication::processEvents(); // let the timer run when nothing was opened
        EXPECT_EQ(shown, withDevice ? QString::fromUtf8("测试") : QString());
        EXPECT_EQ(wasModal, withDevice);
    }
    // Having no device opens nothing and shows no message box either.
    EXPECT_TRUE(Boxes.empty());
}
