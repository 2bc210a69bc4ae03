#include "police/PoliceMessageHandlerUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "police/BasePoliceUnit.h"
#include "support/PoliceTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

using police::TGuest;
using police::TPoliceMessageHandler;
using testsupport::LogEntries;

namespace {

class TRecordingConnection : public core::TConnection {
public:
    std::size_t ReadSome(char*, std::size_t) override { return 0; }
    void Write(std::string_view bytes) override {
        ++Writes;
        if (Fail)
            throw std::runtime_error("connection reset by peer");
        Written += bytes;
    }
    std::string Written;
    int Writes = 0;
    bool Fail = false;
};

/// A reader that returns a copy of `Card` (or nothing) and logs like a failing driver would.
class TFakeReader : public police::TBasePolice {
public:
    std::unique_ptr<TGuest> ReadCard() override {
        ++Reads;
        if (!Card) {
            core::Log("reader failure");
            return nullptr;
        }
        return std::make_unique<TGuest>(*Card);
    }
    std::optional<TGuest> Card;
    int Reads = 0;
};

TGuest ExampleGuest() {
    TGuest guest;
    guest.IdCardNo = "990101198506120021";
    guest.Name = core::Ansi(u"王晓梅") + "&<>";
    guest.Nationality = core::Ansi(u"汉");
    guest.GenderID = "1";
    guest.Address = core::Ansi(u"示例路8号");
    guest.Birthday = "1985-06-12";
    return guest;
}

class PoliceMessageHandlerUnit : public ::testing::Test {
protected:
    std::vector<std::string> Log() const { return LogEntries(Objects.LogPath()); }

    testsupport::TTempDir Dir;
    testsupport::TScopedProcessObjects Objects{Dir.Dir()};
    TFakeReader Reader;
    testsupport::TScopedPoliceDevice Slot{&Reader};
    TRecordingConnection Connection;
    int Memo = 0;
    TPoliceMessageHandler Handler{&Memo};
};

const std::string RequestEntry = core::Ansi(u"收到消息: \r\n");
const std::string ReplyEntry = core::Ansi(u"返回结果: \r\n");
const std::string EmptyReply = "<PoliceResponse></PoliceResponse>";

} // namespace

TEST_F(PoliceMessageHandlerUnit, CardIsRepliedAsGuestFragmentAndLogged) {
    Reader.Card = ExampleGuest();
    Handler.HandleMessage(Connection, u"<Req/>");
    const std::string reply = "<PoliceResponse>" + police::GuestToXml(ExampleGuest()) + "</PoliceResponse>";
    EXPECT_EQ(Connection.Written, core::EncodeReply(reply));
    EXPECT_EQ(Connection.Writes, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "<Req/>", ReplyEntry + reply}));
    EXPECT_EQ(Memo, 0);
}

TEST_F(PoliceMessageHandlerUnit, AnyRequestReadsTheCardOnceAndGetsOneReply) {
    const std::u16string requests[] = {u"", u"not xml at all", u"<Req type=\"IssueCard\"/>", u"中文 \u00E9",
                                       std::u16string(1, u'\0') + u"x"};
    for (const std::u16string& request : requests) {
        std::filesystem::remove(Objects.LogPath());
        Reader.Reads = 0;
        TRecordingConnection connection;
        TPoliceMessageHandler handler(nullptr);
        handler.HandleMessage(connection, request);
        EXPECT_EQ(Reader.Reads, 1);
        EXPECT_EQ(connection.Written, core::EncodeReply(EmptyReply));
        EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + core::Utf16ToAnsi(request),
                                                   "reader failure", ReplyEntry + EmptyReply}));
    }
}

TEST_F(PoliceMessageHandlerUnit, EmptySlotAnswersTheEmptyElementWithoutReading) {
    police::PoliceDevice = nullptr;
    Handler.HandleMessage(Connection, u"<Req/>");
    EXPECT_EQ(Reader.Reads, 0);
    EXPECT_EQ(Connection.Written, core::EncodeReply(EmptyReply));
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "<Req/>", ReplyEntry + EmptyReply}));
}

TEST_F(PoliceMessageHandlerUnit, ClientThatHasGoneLeavesTheReplyEntryAndNoError) {
    Reader.Card = ExampleGuest();
    Connection.Fail = true;
    EXPECT_NO_THROW(Handler.HandleMessage(Connection, u"x"));
    EXPECT_EQ(Connection.Writes, 1);
    std::vector<std::string> entries = Log();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1],
              ReplyEntry + "<PoliceResponse>" + police::GuestToXml(ExampleGuest()) + "</PoliceResponse>");
}

TEST_F(PoliceMessageHandlerUnit, RecordThatCannotBeWrittenEndsWithoutReply) {
    Reader.Card = ExampleGuest();
    Reader.Card->GenderID = "";
    EXPECT_THROW(Handler.HandleMessage(Connection, u"x"), std::invalid_argument);
    EXPECT_EQ(Connection.Writes, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "x"}));
}
