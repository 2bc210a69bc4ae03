#include "core/TextCodecUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace core;

TEST(TextCodecUnit, DecodesRequestsAllOrNothing) {
    struct Case {
        std::string Bytes;
        std::u16string Text;
    } cases[] = {
        {"abc", u"abc"},
        {"", u""},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xD6\xD0", u""}, // the same character in code page 936
        {"\xE4\xB8", u""}, // ends inside a group
        {"a\xC3", u""},    // lead byte with nothing after it
        {"\xC3\xA9", u"\u00E9"},
        {"\xEF\xBB\xBFx", u"\uFEFFx"},          // a byte order mark stays
        {"\xC0\x80", std::u16string(1, u'\0')}, // over-long forms are not rejected
        {"\x80\x80", std::u16string(1, u'\0')}, // a continuation byte in lead position starts a group
        {"\xF0\xA0\xAE\xB7", u"\U00020BB7"},    // beyond U+FFFF: a surrogate pair
        {"\xF4\x8F\xBF\xBFx", u"\U0010FFFFx"},  // the last character there is
        {"\xF0\x80\x81\x81", u"A"},             // over-long in four bytes too
        {"\xF0\x90\x80", u""},                  // ends inside a 4-byte group
        {"\xF0\x90\x80x", u""},                 // a 4-byte group cut short
        {"\xF4\x90\x80\x80", u""},              // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", u""},          // no lead byte has five bits set
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeRequest(c.Bytes), c.Text) << "bytes of size " << c.Bytes.size();
}

TEST(TextCodecUnit, AnsiRoundTripsThroughUtf16) {
    const std::u16string text = u"收到消息: 中文 abc 男";
    std::string ansi = Utf16ToAnsi(text);
    EXPECT_EQ(ansi.substr(0, 4), "\xCA\xD5\xB5\xBD"); // 收到 in code page 936
    EXPECT_EQ(AnsiToUtf16(ansi), text);
}

TEST(TextCodecUnit, UnitsOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(Utf16ToAnsi(u"a\uAC00b"), "a?b"); // Hangul is not in code page 936
    EXPECT_EQ(Utf16ToAnsi(u"\U0001F600"), "?"); // one per character
    EXPECT_EQ(Utf16ToAnsi(u"\U00020BB7\U0001F600\u4E2D"), "??\xD6\xD0");
    EXPECT_EQ(Utf16ToAnsi(std::u16string(1, 0xD800) + u"x"), "?x"); // lone surrogate
}

TEST(TextCodecUnit, ReplyIsUtf8PerUnitWithOneTerminator) {
    EXPECT_EQ(EncodeReply("<PoliceResponse></PoliceResponse>"),
              std::string("<PoliceResponse></PoliceResponse>") + '\0');
    EXPECT_EQ(EncodeReply("<Name>" + Utf16ToAnsi(u"中") + "x</Name>"),
              std::string("<Name>\xE4\xB8\xADx</Name>") + '\0');
    EXPECT_EQ(EncodeReply("").size(), 1u);
}

TEST(TextCodecUnit, AgreesWithAnIndependentGbkAndUtf8OnValidText) {
    // Every two-byte GBK character of one lead byte row, checked against the standard UTF-8
    // encoding of the character the code page assigns.
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F)
            continue;
        std::string ansi{static_cast<char>(0xB0), static_cast<char>(trail)};
        std::u16string wide = AnsiToUtf16(ansi);
        ASSERT_EQ(wide.size(), 1u);
        std::string utf8 = Utf16UnitsToUtf8(wide);
        EXPECT_EQ(DecodeRequest(utf8), wide);
        EXPECT_EQ(Utf16ToAnsi(wide), ansi);
    }
}

TEST(TextCodecUnit, RequestsWithCharactersBeyondTheBasicPlaneAreAnswered) {
    // The listener decodes a request once; a handler that gets nothing gives no reply, as every
    // handler does for an empty text.
    testsupport::TTestServer server([](const std::string& request) -> core::TReply {
        if (request.empty())
            return std::nullopt;
        return request;
    });
    struct Case {
        std::string Request;
        std::string Reply; // empty: no reply at all
    } cases[] = {
        {"<R>\xF0\xA0\xAE\xB7</R>", "<R>?</R>"},                    // 𠮷
        {"<R>\xF0\x9F\x98\x80\xF0\x9F\x98\x80x</R>", "<R>??x</R>"}, // two emoji
        {"<R>\xE4\xB8\xAD\xF0\x9F\x8F\xA8\xED\x95\x9C</R>",
         "<R>\xE4\xB8\xAD?\x3F</R>"},    // 中, an emoji, Hangul
        {"<R>\xF0\x9F\x98</R>", ""},     // a cut group: all or nothing
        {"<R>\xF4\x90\x80\x80</R>", ""}, // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        testsupport::TReply reply = server.Exchange(c.Request + '\0');
        EXPECT_TRUE(reply.Connected);
        EXPECT_EQ(reply.Bytes, c.Reply.empty() ? "" : c.Reply + '\0') << c.Request;
    }
}
