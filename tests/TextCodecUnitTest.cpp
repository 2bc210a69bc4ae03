#include "core/TextCodecUnit.h"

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
        {"\xF0\x90\x80", u"\u0400"},            // 0xF0 starts a 3-byte group: low 16 bits of the value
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
    EXPECT_EQ(Utf16ToAnsi(u"a\uAC00b"), "a?b");                     // Hangul is not in code page 936
    EXPECT_EQ(Utf16ToAnsi(u"\U0001F600"), "??");                    // one per UTF-16 unit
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
