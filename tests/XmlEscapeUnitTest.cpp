#include "core/XmlEscapeUnit.h"

#include "core/XmlDocumentUnit.h"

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

TEST(XmlEscapeUnit, TheRequestReaderReadsEscapedTextBackAsItWas) {
    for (const std::string text : {"a&b", "</GuestName><x>", "&amp;&#65;", "\xCD\xF5<\xD6\xD0&", " 1 < 2 "}) {
        core::TXmlDocument document;
        document.Parse("<r>" + core::XmlEscape(text) + "</r>");
        EXPECT_EQ(document.Root()->Value(), text);
    }
}
