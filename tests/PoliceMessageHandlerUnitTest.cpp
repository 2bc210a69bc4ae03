/*
 * Tests TPoliceMessageHandler against a fake reader that logs into the same daily file. Every
 * request is logged, the reader is read exactly once, and the reply is either the guest's XML
 * inside <PoliceResponse> or the empty element. Further cases cover a handler given no reader, a
 * client that disconnects before the reply, and a record that cannot be turned into XML.
 */
#include "modes/police/PoliceMessageHandlerUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/police/BasePoliceUnit.h"
#include "support/FakeReaderSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <stdexcept>

using police::TGuest;
using police::TPoliceMessageHandler;
using testsupport::LogEntries;

namespace {

// Text fields are in the ANSI code page, as the reader returns them. The name ends in "&<>", so
// the expected reply depends on GuestToXml's escaping.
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
    // Pointing the fake reader at the same log puts its failure entry between the handler's
    // request and reply entries.
    void SetUp() override { Reader.Log = &LogFile; }
    std::vector<std::string> Log() const { return LogEntries(LogFile.FileName); }

    testsupport::TTempDir Dir;
    core::TLogFile LogFile{Dir.File("test.LOG")};
    testsupport::TFakeReader Reader;
    // Declared after LogFile and Reader, so both already exist when the handler is built from
    // them.
    TPoliceMessageHandler Handler{LogFile, &Reader};
};

const std::string RequestEntry = core::Ansi(u"收到消息: \r\n");
const std::string ReplyEntry = core::Ansi(u"返回结果: \r\n");
const std::string EmptyReply = "<PoliceResponse></PoliceResponse>";

} // namespace

TEST_F(PoliceMessageHandlerUnit, CardIsRepliedAsGuestFragmentAndLogged) {
    Reader.Card = ExampleGuest();
    // The expected reply is built with GuestToXml, so this test checks the framing and the
    // logging, not the field encoding.
    const std::string reply = "<PoliceResponse>" + police::GuestToXml(ExampleGuest()) + "</PoliceResponse>";
    EXPECT_EQ(Handler.HandleMessage("<Req/>"), reply);
    EXPECT_EQ(Reader.Reads, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "<Req/>", ReplyEntry + reply}));
}

TEST_F(PoliceMessageHandlerUnit, AnyRequestReadsTheCardOnceAndGetsOneReply) {
    // Empty, non-XML, Chinese and NUL-leading requests all get the same treatment. The fake reader
    // has no card here, so each read fails and logs "reader failure".
    const std::u16string requests[] = {u"", u"not xml at all", u"<Req type=\"IssueCard\"/>", u"中文 \u00E9",
                                       std::u16string(1, u'\0') + u"x"};
    for (const std::u16string& request : requests) {
        const std::string text = core::Utf16ToAnsi(request);
        // The log file is removed on each pass, so each pass compares only its own three entries.
        std::filesystem::remove(LogFile.FileName);
        Reader.Reads = 0;
        EXPECT_EQ(Handler.HandleMessage(text), EmptyReply);
        EXPECT_EQ(Reader.Reads, 1);
        EXPECT_EQ(Log(),
                  (std::vector<std::string>{RequestEntry + text, "reader failure", ReplyEntry + EmptyReply}));
    }
}

TEST_F(PoliceMessageHandlerUnit, EmptySlotAnswersTheEmptyElementWithoutReading) {
    // With no reader the handler answers the empty element, makes no read, and logs no reader
    // entry.
    TPoliceMessageHandler handler(LogFile, nullptr);
    EXPECT_EQ(handler.HandleMessage("<Req/>"), EmptyReply);
    EXPECT_EQ(Reader.Reads, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "<Req/>", ReplyEntry + EmptyReply}));
}

TEST_F(PoliceMessageHandlerUnit, ClientThatHasGoneLeavesTheReplyEntryAndNoError) {
    Reader.Card = ExampleGuest();
    // The handler runs on only once the client has reset its connection.
    std::promise<void> entered, clientGone;
    std::shared_future<void> gone = clientGone.get_future().share();
    testsupport::TTestServer server([&](const std::string& request) {
        entered.set_value();
        gone.wait();
        return Handler.HandleMessage(request);
    });
    int fd = testsupport::Connect(server.Port());
    ASSERT_GE(fd, 0);
    ::send(fd, "x", 2, MSG_NOSIGNAL); // with its terminator
    entered.get_future().wait();
    testsupport::ResetConnection(fd);
    clientGone.set_value();
    // Stop still reports success after the reply had nowhere to go.
    EXPECT_TRUE(server.Server().Stop());
    std::vector<std::string> entries = Log();
    // Only the request and reply entries are logged; a failed send adds no entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1],
              ReplyEntry + "<PoliceResponse>" + police::GuestToXml(ExampleGuest()) + "</PoliceResponse>");
}

TEST_F(PoliceMessageHandlerUnit, RecordThatCannotBeWrittenEndsWithoutReply) {
    Reader.Card = ExampleGuest();
    // An empty GenderID makes the guest record unwritable. HandleMessage throws
    // std::invalid_argument, and the log keeps only the request entry.
    Reader.Card->GenderID = "";
    EXPECT_THROW(Handler.HandleMessage("x"), std::invalid_argument);
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "x"}));
}
