// A device busy with one request: other requests get their failure reply once the wait is over
// instead of queueing behind a call that may never end, and never reach the driver.
#include "core/DeviceGateUnit.h"
#include "core/TextCodecUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "support/DriverTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

// Converts a UTF-16 literal with core::Ansi, so the expected log lines and busy messages can be
// written in readable text.
std::string A(std::u16string_view text) {
    return core::Ansi(text);
}

// A member-mode reply in which every field other than the code, message and card number is empty.
std::string MemberReply(const std::string& code, const std::string& message, const std::string& cardNo) {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" +
           message + "</ResultMessage><CardNo>" + cardNo +
           "</CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score><Password></Password>"
           "</DoorResponse>";
}

} // namespace

// Enter returns a lock, and a second Enter waits while that lock is held. A wait of zero or less
// waits without limit. A positive wait throws EDeviceBusy naming the request once it runs out, so
// the only case left unreleased is the one-second wait, which would otherwise block forever.
TEST(DeviceGate, ZeroOrLessWaitsAsLongAsItTakesAPositiveWaitGivesUp) {
    struct Case {
        int WaitSeconds;
        bool Released; // the first caller lets go while the second waits
        bool Busy;
    } cases[] = {
        {0, true, false},
        {-1, true, false},
        {30, true, false},
        {1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.WaitSeconds);
        core::TDeviceGate gate(c.WaitSeconds);
        auto first = gate.Enter("ReadCard");
        std::atomic<bool> started{false};
        bool entered = false;
        std::optional<std::string> busy;
        std::thread second([&] {
            started = true;
            try {
                auto lock = gate.Enter("WriteCard");
                entered = true;
            } catch (const core::EDeviceBusy& error) {
                busy = error.what();
            }
        });
        // The 200 ms sleep below counts from the moment the second thread is about to call Enter.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return started.load(); }));
        if (c.Released) {
            // Lets the second caller start waiting; a gate that did not wait would fail it meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            first.unlock();
        }
        // In the unreleased case this returns once the one-second wait has run out. The first lock
        // is held until this pass of the loop ends.
        second.join();
        EXPECT_EQ(entered, !c.Busy);
        EXPECT_EQ(busy, c.Busy ? std::optional(A(u"设备忙: WriteCard")) : std::nullopt);
    }
    // A lock dropped by leaving its scope frees the gate, so the next Enter succeeds at once.
    core::TDeviceGate gate(1);
    { auto lock = gate.Enter("Beep"); }
    EXPECT_NO_THROW(gate.Enter("Beep")); // free again once the lock goes
}

// Runs the real mode handler on the good test driver. While the Hold file exists the first request
// stays in write_card. Every request sent meanwhile must get its mode's failure reply after the
// one-second device wait, and its busy entry in the log, without any driver call.
TEST(DeviceBusy, ASecondRequestGetsItsFailureReplyAndNeverReachesTheDriver) {
    const std::string received = A(u"收到消息: ") + "\r\n";
    const std::string executing = A(u"执行操作->");
    const std::string done = A(u"完成一次操作");
    const std::string memberWrite = "<r type=\"WriteMemberCard\"><a/><b>8001</b><c/><d/><e/></r>";
    struct TBusy {
        std::string Request; // UTF-8
        std::string Reply;
        std::vector<std::string> Entries; // after the request's own
    };
    struct Case {
        const char* Mode;
        std::string First; // held in write_card until released
        std::string FirstReply;
        std::vector<std::string> FirstEntries, FirstEntriesWhenReleased;
        std::vector<TBusy> Busy;
    } cases[] = {
        {"doorlock",
         testsupport::IssueCardRequest(),
         testsupport::DoorReply("200", "发卡成功", 4711),
         {executing},
         {A(u"房间(02)发卡成功"), done},
         {{testsupport::IssueCardRequest(),
           testsupport::DoorReply("500", "发卡失败", 0),
           {executing, A(u"设备忙: WriteCard"), done}},
          {"<DoorRequest type=\"ReadCard\"/>",
           testsupport::DoorReply("500", "读卡失败", 0),
           {executing, A(u"设备忙: ReadCard"), done}},
          {"<DoorRequest type=\"EraseCard\"/>",
           testsupport::DoorReply("500", "注销卡失败 ", 0),
           {executing, A(u"设备忙: EraseCard"), done}}}},
        {"member",
         memberWrite,
         MemberReply("200", "写卡成功", "8001"),
         {},
         {A(u"写卡成功,卡号为:8001")},
         {{memberWrite, MemberReply("500", "写卡失败", "8001"), {A(u"设备忙: WriteCard")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        testsupport::TTempDir dir;
        // Both modes get a one-second device wait, so each busy request fails quickly instead of
        // waiting for the held one.
        testsupport::WriteFileBytes(
            dir.File("Option.ini"),
            "[DoorlockOption]\r\nDeviceWaitSeconds=1\r\n[MemberOption]\r\nDeviceWaitSeconds=1\r\n");
        auto services = testsupport::TestServices(dir.Dir());
        const program::TModeDescriptor& mode = *program::FindMode(c.Mode);
        program::TDeviceChoice choice;
        choice.DevicePath = TOLVANE_TEST_DRIVER_GOOD;
        services->Device = mode.CreateDevice(choice, *services);
        ASSERT_TRUE(services->Device) << services->DeviceReport;
        testsupport::TTestServer server(mode.CreateHandler(services));

        testsupport::WriteFileBytes(dir.File("Hold"), "");
        testsupport::TReply first;
        // The first request runs on its own thread because its exchange blocks until Hold is
        // removed.
        std::thread firstClient([&] { first = server.Exchange(c.First + '\0', 120000); });
        // Busy requests go out only after the driver log shows the first write_card, so the first
        // request already holds the gate when they arrive.
        const bool held = testsupport::WaitUntil(
            [&] { return testsupport::CallCount(testsupport::DriverCalls(dir.Dir()), "write_card") == 1; });
        EXPECT_TRUE(held);
        // The held guard skips the busy requests when the first request never reached the driver,
        // since they would then test nothing.
        for (std::size_t i = 0; held && i < c.Busy.size(); ++i)
            EXPECT_EQ(server.Exchange(c.Busy[i].Request + '\0', 60000).Bytes, c.Busy[i].Reply + '\0') << i;
        // Removing Hold releases the first request, which then finishes with its success reply.
        std::remove(dir.File("Hold").c_str());
        firstClient.join();
        EXPECT_EQ(first.Bytes, c.FirstReply + '\0');

        const std::vector<std::string> calls = testsupport::DriverCalls(dir.Dir());
        // Only the device open and the first request's write_card reach the driver, so no busy
        // request added a call.
        EXPECT_EQ(calls.size(), 2u); // open and the first request's write_card
        EXPECT_EQ(testsupport::CallCount(calls, "write_card"), 1u);
        // Log order: the device report, then the first request's receipt and its entries up to the
        // driver call. Each busy request's receipt and entries follow, and last come the first
        // request's entries after release. Requests are logged after conversion from UTF-8.
        std::vector<std::string> entries = {services->DeviceReport, received + core::Utf8ToAnsi(c.First)};
        entries.insert(entries.end(), c.FirstEntries.begin(), c.FirstEntries.end());
        for (const TBusy& busy : c.Busy) {
            entries.push_back(received + core::Utf8ToAnsi(busy.Request));
            entries.insert(entries.end(), busy.Entries.begin(), busy.Entries.end());
        }
        entries.insert(entries.end(), c.FirstEntriesWhenReleased.begin(), c.FirstEntriesWhenReleased.end());
        EXPECT_EQ(testsupport::LogEntries(dir.File("test.LOG")), entries);
    }
}
