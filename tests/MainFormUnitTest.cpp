#include "app/MainFormUnit.h"

#include "app/UiMessageBoxUnit.h"
#include "app/UiTextUnit.h"
#include "core/TextCodecUnit.h"
#include "police/BasePoliceUnit.h"
#include "support/PoliceTestSupport.h"

#include <QAction>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

class TFakeReader : public police::TBasePolice {
public:
    std::unique_ptr<police::TGuest> ReadCard() override {
        ++Reads;
        return Card ? std::make_unique<police::TGuest>(*Card) : nullptr;
    }
    std::optional<police::TGuest> Card;
    int Reads = 0;
};

class MainFormUnit : public ::testing::Test {
protected:
    void SetUp() override {
        app::SetMessageBoxSeam([this](const app::TMessageBoxCall& call) { Boxes.push_back(call); });
    }
    void TearDown() override { app::SetMessageBoxSeam(nullptr); }
    void Trigger(app::TMainForm& form, const char* action) { form.findChild<QAction*>(action)->trigger(); }

    std::vector<app::TMessageBoxCall> Boxes;
};

} // namespace

TEST_F(MainFormUnit, PoliceTestActionShowsTheReadGuestAndNothingForANilRead) {
    TFakeReader reader;
    testsupport::TScopedPoliceDevice slot(&reader);
    app::TMainForm form; // no options installed: the listener takes any free port
    Boxes.clear();

    Trigger(form, "TestAction");
    EXPECT_EQ(reader.Reads, 1);
    EXPECT_TRUE(Boxes.empty());

    police::TGuest guest;
    guest.Name = core::Ansi(u"王晓梅") + "<&>";
    guest.GenderID = "0";
    reader.Card = guest;
    Trigger(form, "TestAction");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, app::FromUtf16(u"TolvaneOstrel公安接口"));
    EXPECT_EQ(Boxes[0].Text, app::FromAnsi(police::GuestToXml(guest)));
    EXPECT_TRUE(Boxes[0].Text.contains(app::FromUtf16(u"<Name>王晓梅&lt;&amp;&gt;</Name>")));

    // A record the fragment cannot be made of: the action's error box, and the window stays.
    reader.Card->GenderID = "";
    Trigger(form, "TestAction");
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Icon, QMessageBox::Critical);
}

TEST_F(MainFormUnit, PoliceTestActionDoesNothingWithAnEmptySlot) {
    testsupport::TScopedPoliceDevice slot(nullptr);
    app::TMainForm form;
    Boxes.clear();
    Trigger(form, "TestAction");
    EXPECT_TRUE(Boxes.empty());
}
