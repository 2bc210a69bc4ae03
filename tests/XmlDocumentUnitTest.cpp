#include "core/XmlDocumentUnit.h"

#include "core/TextCodecUnit.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

using namespace core;

namespace {

// A compact picture of a tree: element name, [attributes], |own value|, {children}; a comment as
// #text#, a CDATA section as $text$, a character-data node as "text". Values are as Value() gives them.
std::string Dump(const TXmlNode& node) {
    switch (node.Kind) {
    case TXmlNode::TKind::Comment:
        return "#" + node.Value() + "#";
    case TXmlNode::TKind::CData:
        return "$" + node.Value() + "$";
    case TXmlNode::TKind::CharData:
        return "\"" + node.Value() + "\"";
    case TXmlNode::TKind::Element:
        break;
    }
    std::string out = node.Name;
    if (!node.Attributes.empty()) {
        out += "[";
        for (std::size_t i = 0; i < node.Attributes.size(); ++i)
            out += (i ? ";" : "") + node.Attributes[i].first + "=" + node.Attribute(node.Attributes[i].first);
        out += "]";
    }
    if (std::string value = node.Value(); !value.empty())
        out += "|" + value + "|";
    if (!node.Children.empty()) {
        out += "{";
        for (int i = 0; const TXmlNode* child = node.Child(i); ++i)
            out += (i ? "," : "") + Dump(*child);
        out += "}";
    }
    return out;
}

// The root's picture, or "error: " and the message.
std::string ParseAndDump(std::string_view text) {
    TXmlDocument document;
    try {
        document.Parse(text);
    } catch (const EXmlError& e) {
        EXPECT_EQ(document.Root(), nullptr);
        return std::string("error: ") + e.what();
    }
    return document.Root() ? Dump(*document.Root()) : "no root";
}

struct TCase {
    std::string Text;
    std::string Expected;
};

// Runs `body` on a thread with a small stack, so that anything recursing with the nesting depth
// would overflow it.
void RunOnSmallStack(std::function<void()> body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string Repeat(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(XmlDocumentUnit, CountsChildPositionsAndTakesValues) {
    const TCase cases[] = {
        // A comment takes a position like an element.
        {"<r><a/><!--c--><b/></r>", "r{a,#c#,b}"},
        // Text before the first child is the element's own value; blanks between children take none.
        {"<r>lead<a/>  <b/></r>", "r|lead|{a,b}"},
        {"<r>lead<!--c-->x<a/></r>", "r|lead|{#c#,\"x\",a}"},
        // Text between children is a character-data node, kept with its blanks.
        {"<r><a/>x<b/></r>", "r{a,\"x\",b}"},
        {"<r><a/> x <b/></r>", "r{a,\" x \",b}"},
        {"<r><a/>tail</r>", "r{a,\"tail\"}"},
        {"<r><a/>\r\n\t <b/>\n</r>", "r{a,b}"},
        // Values are not trimmed; white space only gives the empty text.
        {"<r> 7 </r>", "r| 7 |"},
        {"<r> \t\r\n</r>", "r"},
        {"<r><a> </a></r>", "r{a}"},
        {"<r>a>b</r>", "r|a>b|"},
        // The five named references and numeric ones below 255 are decoded, others kept as written.
        {"<r>&amp;&#65;&#300;</r>", "r|&A&#300;|"},
        {"<r>&lt;&gt;&apos;&quot;</r>", "r|<>'\"|"},
        {"<r>&#x41;&#x4a;&#254;&#xFE;</r>", "r|AJ\xFE\xFE|"},
        {"<r>&#255;&#xFF;&#0;&#x0;&#X41;&#;&#x;&#6a;&e;&nbsp;&AMP;</r>",
         "r|&#255;&#xFF;&#0;&#x0;&#X41;&#;&#x;&#6a;&e;&nbsp;&AMP;|"},
        {"<r>&#0000065;&amp&amp;amp;a&b; &</r>", "r|A&amp&amp;a&b; &|"},
        // Decoding happens once: a decoded ampersand starts no new reference.
        {"<r>&amp;lt;&#38;#65;</r>", "r|&lt;&#65;|"},
        // CDATA sections are taken literally; comments and CDATA sections are children.
        {"<r><![CDATA[<a>&amp;]]></r>", "r{$<a>&amp;$}"},
        {"<r>x<![CDATA[ ]]><!-- --></r>", "r|x|{$$,##}"},
        {"<r><!--a<b>--><![CDATA[]]]]></r>", "r{#a<b>#,$]]$}"},
        // Processing instructions and declarations inside an element take no position.
        {"<r><a/><?pi x?><!x y><b/></r>", "r{a,b}"},
        // Attributes: quotes of either kind, references decoded, unquoted and valueless ones.
        {"<r type=\"a&lt;b&#x3e;\"/>", "r[type=a<b>]"},
        {"<r a='x\"y' b=\"x'y\"/>", "r[a=x\"y;b=x'y]"},
        {"<r a=1 b c = \"3\" d=4/>", "r[a=1;b=;c=3;d=4]"},
        {"<r\n\ta=\"1\"\n/>", "r[a=1]"},
        {"<r a=\"&amp;\" a=\"2\"/>", "r[a=&;a=&]"},
        // The root is the first top-level element; the rest outside it is passed over.
        {"<r/><s/>", "r"},
        {"<r>1</r><s>2</s>", "r|1|"},
        {"junk <r/> junk", "r"},
        {"</x><r/>", "r"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x>y\">]><![CDATA[<s/>]]><!--<s/>--><r/>", "r"},
        {"<r/><", "r"},
        // Close tags: letter case does not count, blanks before ">" are allowed.
        {"<r></R>", "r"},
        {"<Root><A></a></ROOT  >", "Root{A}"},
        {"<r><a><b>t</b></a></r>", "r{a{b|t|}}"},
        // Each failure text, with the element it concerns.
        {"", "error: No root element found in xml"},
        {" \r\n", "error: No root element found in xml"},
        {"just text", "error: No root element found in xml"},
        {"<?xml version=\"1.0\"?><!-- <r/> -->", "error: No root element found in xml"},
        {"<", "error: No root element found in xml"},
        {"<>", "error: Missing element name"},
        {"< r/>", "error: Missing element name"},
        {"<r><=x/></r>", "error: Missing element name"},
        {"<r/>< s/>", "error: Missing element name"},
        {"<r>", "error: Missing close tag in element r"},
        {"<r><a>", "error: Missing close tag in element a"},
        {"<r a=\"1", "error: Missing close tag in element r"},
        {"<r a", "error: Missing close tag in element r"},
        {"<r a=", "error: Missing close tag in element r"},
        {"<r><!-- x</r>", "error: Missing close tag in element r"},
        {"<r><![CDATA[x</r>", "error: Missing close tag in element r"},
        {"<r><?pi</r>", "error: Missing close tag in element r"},
        {"<r><!x</r>", "error: Missing close tag in element r"},
        {"<r/><s>", "error: Missing close tag in element s"},
        {"<r>text<", "error: Missing data after \"<\" in element r"},
        {"<r><a/><", "error: Missing data after \"<\" in element r"},
        {"<r></r", "error: Missing \">\" in close tag of element r"},
        {"<r></r x>", "error: Missing \">\" in close tag of element r"},
        {"<r></s>", "error: Incorrect close tag in element r"},
        {"<r></>", "error: Incorrect close tag in element r"},
        {"<r><a></r></a>", "error: Incorrect close tag in element a"},
        {"<r></r2>", "error: Incorrect close tag in element r"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseAndDump(c.Text), c.Expected) << "text: " << c.Text;
}

TEST(XmlDocumentUnit, TakesCodePage936BytesAsTheyAre) {
    const std::string name = Ansi(u"卡号");
    const std::string text = Ansi(u"张三");
    EXPECT_EQ(ParseAndDump("<" + name + " " + name + "=\"" + text + "\">" + text + "</" + name + ">"),
              name + "[" + name + "=" + text + "]|" + text + "|");
    // The trail byte of a double-byte character may look like an ASCII letter; its case counts.
    EXPECT_EQ(ParseAndDump("<x\x81\x41></x\x81\x61>"), "error: Incorrect close tag in element x\x81\x41");
    EXPECT_EQ(ParseAndDump("<x\x81\x41></X\x81\x41>"), "x\x81\x41");
}

TEST(XmlDocumentUnit, ReadsWellFormedDocumentsAsAConformingParserDoes) {
    // Element names, attribute values and text as any conforming XML parser reports them for these
    // documents, written out by hand; mapped onto the position rules (text before the first child is
    // the element's value, white space between children is dropped).
    const std::string guest = Ansi(u"张三");
    const TCase cases[] = {
        {"<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n"
         "<DoorRequest type=\"IssueCard\" RequestID='42'>\r\n"
         "  <RoomNo>8001</RoomNo>\r\n"
         "  <Guest name=\"&quot;Li&quot;\">" +
             guest +
             "</Guest>\r\n"
             "  <!-- optional -->\r\n"
             "  <CardType/>\r\n"
             "</DoorRequest>\r\n",
         "DoorRequest[type=IssueCard;RequestID=42]{RoomNo|8001|,Guest[name=\"Li\"]|" + guest +
             "|,# optional #,CardType}"},
        {"<p>Hello <b>bold</b> world<i/>!</p>", "p|Hello |{b|bold|,\" world\",i,\"!\"}"},
        {"<v a=\"&#60;&#x3E;&apos;\">&#38;&#x26;amp;</v>", "v[a=<>']|&&amp;|"},
        {"<a\n  x = \"1\"\n\ty='2' ><b\tc=\"d e\"\n/></a >", "a[x=1;y=2]{b[c=d e]}"},
        {"<s><![CDATA[<b>&amp;</b>]]></s>", "s{$<b>&amp;</b>$}"},
        {"<!DOCTYPE d [\n<!ENTITY e \"a>b\">\n<!ELEMENT d ANY>\n]>\n<d k=\"&lt;x/&gt;\">t</d>",
         "d[k=<x/>]|t|"},
        {"<a><b><c><d>deep</d></c></b><e f=\"g\"/></a>", "a{b{c{d|deep|}},e[f=g]}"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseAndDump(c.Text), c.Expected) << "text: " << c.Text;
}

TEST(XmlDocumentUnit, ReadsIntegersStrictlyOrWithDefault) {
    struct TIntegerCase {
        std::string Content;
        bool Valid;
        std::int32_t Value;
    } cases[] = {
        {"7", true, 7},
        {"  7", true, 7},
        {"+7", true, 7},
        {"-7", true, -7},
        {"007", true, 7},
        {"$1F", true, 31},
        {"x1F", true, 31},
        {"X1f", true, 31},
        {"0x1F", true, 31},
        {"0X1F", true, 31},
        {"-0x10", true, -16},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"0x7FFFFFFF", true, 2147483647},
        {"&#49;1", true, 11},
        {" 7 ", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"0xFFFFFFFF", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"\t7", false, 0},
        {"1.5", false, 0},
        {"1 2", false, 0},
        {"abc", false, 0},
        {"0x", false, 0},
        {"$", false, 0},
        {"+", false, 0},
        {"1e3", false, 0},
        {"0b1", false, 0},
    };
    for (const TIntegerCase& c : cases) {
        TXmlDocument document;
        document.Parse("<r>" + c.Content + "</r>");
        const TXmlNode& root = *document.Root();
        EXPECT_EQ(root.IntegerValueDef(-1), c.Valid ? c.Value : -1) << "content: '" << c.Content << "'";
        if (c.Valid) {
            EXPECT_EQ(root.IntegerValue(), c.Value) << "content: '" << c.Content << "'";
        } else {
            try {
                root.IntegerValue();
                ADD_FAILURE() << "no error for '" << c.Content << "'";
            } catch (const EXmlError& e) {
                EXPECT_EQ(std::string(e.what()), "'" + root.Value() + "' is not a valid integer value");
            }
        }
    }
}

TEST(XmlDocumentUnit, FindsAttributesWithoutRegardToCaseAndChildrenByPosition) {
    TXmlDocument document;
    EXPECT_EQ(document.Root(), nullptr);
    document.Parse("<r Type=\" WriteMemberCard \" n=\"1\"><a>x</a><!--c--></r>");
    const TXmlNode& root = *document.Root();
    EXPECT_EQ(root.Attribute("type"), " WriteMemberCard ");
    EXPECT_EQ(root.Attribute("TYPE"), " WriteMemberCard ");
    EXPECT_EQ(root.Attribute("missing"), "");
    EXPECT_EQ(root.Attribute(""), "");
    EXPECT_EQ(ChildValue(root, 0), "x");
    EXPECT_EQ(ChildValue(root, 1), "c");
    EXPECT_EQ(root.Child(-1), nullptr);
    EXPECT_EQ(root.Child(2), nullptr);
    EXPECT_THROW(ChildValue(root, 2), EXmlError);
    EXPECT_THROW(ChildValue(root, -1), EXmlError);

    // A second parse replaces the first document; a failed one leaves none.
    document.Parse("<s/>");
    EXPECT_EQ(document.Root()->Name, "s");
    EXPECT_THROW(document.Parse("<s>"), EXmlError);
    EXPECT_EQ(document.Root(), nullptr);
}

TEST(XmlDocumentUnit, SurvivesDeepNestingOnASmallStack) {
    std::string unclosed;
    std::string closedDepth;
    RunOnSmallStack([&] {
        // A whole request's worth of "<a>", and a deeper well-formed document.
        unclosed = ParseAndDump(Repeat("<a>", 16384 / 3));
        TXmlDocument document;
        document.Parse(Repeat("<a>", 16384) + "x" + Repeat("</a>", 16384));
        const TXmlNode* node = document.Root();
        int depth = 1;
        while (const TXmlNode* child = node->Child(0))
            node = child, ++depth;
        closedDepth = std::to_string(depth) + ":" + node->Value();
        EXPECT_THROW(document.Parse(Repeat("<a>", 16384) + "<"), EXmlError);
    });
    EXPECT_EQ(unclosed, "error: Missing close tag in element a");
    EXPECT_EQ(closedDepth, "16384:x");
}

TEST(XmlDocumentUnit, ReadsAttributeAndReferenceHeavyDocuments) {
    TXmlDocument document;
    document.Parse("<r" + Repeat(" a=\"&amp;\"", 1500) + " b=\"" + Repeat("&lt;", 1000) + "\">" +
                   Repeat("&amp;", 2000) + Repeat("&", 4000) + "</r>");
    const TXmlNode& root = *document.Root();
    EXPECT_EQ(root.Attributes.size(), 1501u);
    EXPECT_EQ(root.Attribute("A"), "&");
    EXPECT_EQ(root.Attribute("b"), std::string(1000, '<'));
    EXPECT_EQ(root.Value(), std::string(6000, '&'));
}
