#include "core/XmlEscapeUnit.h"

#include "core/TextCodecUnit.h"
#include "core/XmlDocumentUnit.h"

#include <gtest/gtest.h>

using namespace core;

TEST(XmlEscapeUnit, EscapesTheThreeMarkupCharactersOnly) {
    const std::string name = Ansi(u"张三");
    const struct {
        std::string Text, Escaped;
    } cases[] = {
        {"", ""},
        {"8001", "8001"},
        {"a&b", "a&amp;b"},
        {"</GuestName><x>", "&lt;/GuestName&gt;&lt;x&gt;"},
        {"&amp;", "&amp;amp;"},
        {"'\" \t\r\n", "'\" \t\r\n"},
        {name + "&" + name, name + "&amp;" + name},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlEscape(c.Text), c.Escaped);
        // What a reader makes of the escaped text is the text itself.
        if (c.Text.find_first_not_of(" \t\r\n") != std::string::npos) {
            TXmlDocument document;
            document.Parse("<r>" + c.Escaped + "</r>");
            EXPECT_EQ(document.Root()->Value(), c.Text);
        }
    }
}
