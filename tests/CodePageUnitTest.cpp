// The code page 936 conversions, the same table on every platform: the POSIX build goes through iconv,
// the Windows build through the system's code page functions, and both must keep the same rules.
#include "core/TextCodecUnit.h"

#include <gtest/gtest.h>

// Each code point missing from code page 936 becomes exactly one '?'. A valid surrogate pair
// counts as one code point, while a lone or reversed surrogate unit is a '?' of its own, as the
// last four cases show.
TEST(CodePageUnit, Utf16ToCodePage936KeepsOneQuestionMarkPerMissingCharacter) {
    struct Case {
        const char* What;
        std::u16string Text;
        std::string Ansi;
    } cases[] = {
        {"ASCII and controls", u"Room 101\r\n\t", "Room 101\r\n\t"},
        {"empty", u"", ""},
        {"Chinese", u"中文房间", "\xD6\xD0\xCE\xC4\xB7\xBF\xBC\xE4"},
        {"euro sign, single byte", u"\u20AC", "\x80"},
        {"pinyin vowel", u"\u00E9", "\xA8\xA6"},
        {"middle dot", u"\u00B7", "\xA1\xA4"},
        {"full-width letter", u"\uFF21", "\xA3\xC1"},
        {"Hangul is missing", u"a\uD55Cb", "a?b"},
        {"Hebrew is missing", u"\u05D0\u05D1", "??"},
        {"a pair beyond U+FFFF is one character", u"x\U0001F600y", "x?y"},
        {"two pairs", u"\U00020BB7\U0001F600", "??"},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)) + u"中", "?\xD6\xD0"},
        {"high surrogate at the end", std::u16string(u"中") + char16_t(0xD83D), "\xD6\xD0?"},
        {"reversed pair is two characters", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::Utf16ToAnsi(c.Text), c.Ansi) << c.What;
        // Only lossless results are converted back, because a '?' in the output no longer tells
        // which character was lost.
        if (c.Ansi.find('?') == std::string::npos) { // what converts, converts back
            EXPECT_EQ(core::AnsiToUtf16(c.Ansi), c.Text) << c.What;
        }
    }
}

// A lead byte at the end, or one followed by a byte that cannot finish it (a blank, a control, DEL
// or a digit in these cases), becomes '?'. The following byte is then read on its own rather than
// swallowed, and NUL passes through unchanged.
TEST(CodePageUnit, CodePage936ToUtf16GivesAQuestionMarkForEachByteThatStartsNoCharacter) {
    struct Case {
        const char* What;
        std::string Ansi;
        std::u16string Text;
    } cases[] = {
        {"Chinese", "\xD6\xD0\xCE\xC4", u"中文"},
        {"euro sign", "\x80", u"\u20AC"},
        {"lead byte at the end", "ab\x81", u"ab?"},
        {"lead byte before a space", "\x81 x", u"? x"},
        {"lead byte before a control", "\xB0\x0A", u"?\n"},
        {"lead byte before DEL", "\xB0\x7F", u"?\x7F"},
        {"lead byte before a digit, then a valid one",
         "\x81"
         "0\xD6\xD0",
         u"?0中"},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::AnsiToUtf16(c.Ansi), c.Text) << c.What;
}
