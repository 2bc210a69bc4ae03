#include "core/XmlEscapeUnit.h"

#include <gtest/gtest.h>

TEST(XmlEscapeUnit, WritesOnlyTheThreeMarkupCharactersAsReferences) {
    const struct {
        std::string Text, Escaped;
    } cases[] = {
        {"", ""},
        {"plain 123", "plain 123"},
        {"a&b", "a&amp;b"},
        {"<Name>", "&lt;Name&gt;"},
        {"&amp;", "&amp;amp;"},                 // an existing reference is escaped again
        {"\"quote' \t\r\n", "\"quote' \t\r\n"}, // quotes and controls stay
        // Code page 936 trail bytes are never below 0x40, so a byte-wise pass cannot split a character.
        {"\xCD\xF5<\xD6\xD0&", "\xCD\xF5&lt;\xD6\xD0&amp;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::XmlEscape(c.Text), c.Escaped) << c.Text;
}
