/*
 * Tests that Trim removes bytes up to and including the blank (0x20) from both ends, and leaves
 * DEL and code-page 936 bytes alone.
 */
#include "core/TrimUnit.h"
#include "core/TextCodecUnit.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimUnit, RemovesCodesUpToBlankAtBothEndsOnly) {
    struct TCase {
        std::string Text;
        std::string Expected;
    };
    const TCase cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\t\r\n\x01\x1f abc \x7f", "abc \x7f"}, // DEL (127) is not trimmed
        {std::string("\0ab\0", 4), "ab"},
        {" a b ", "a b"},
        {"\x1f\x20\x21", "\x21"},
        {" \t\r\n ", ""},
        {" " + core::Ansi(u"管理员密码") + "\t", core::Ansi(u"管理员密码")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(core::Trim(c.Text), c.Expected) << "text: " << c.Text;
}

} // namespace
