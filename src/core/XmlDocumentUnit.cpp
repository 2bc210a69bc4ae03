/*
 * A small XML reader. TParser walks the text once, byte by byte, keeping an explicit stack of open
 * elements. It builds TXmlNode trees that TXmlDocument owns: elements with raw attributes and
 * leading text, plus child comment, CDATA and character-data nodes. Entity references are decoded
 * only when Attribute or Value is called, not during parsing. Element and attribute names compare
 * case-insensitively for ASCII, while double-byte characters must match exactly. Any error is
 * thrown as EXmlError, and the destructor frees deep trees without recursion.
 */
#include "core/XmlDocumentUnit.h"

#include "core/IntegerTextUnit.h"

namespace core {

namespace {

// Markup characters are all below 0x40, so a byte-wise scan never mistakes the trail byte of a
// double-byte code page 936 character for markup.

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The empty text counts as blank-only.
bool IsBlankOnly(std::string_view text) {
    for (char c : text)
        if (!IsBlank(c))
            return false;
    return true;
}

bool IsLeadByte(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// A lead byte and the byte after it are compared exactly. Code page 936 trail bytes can fall in
// the A-Z range, and folding them would merge different characters. A lead byte in the last
// position is compared as a single byte.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size();) {
        if (IsLeadByte(a[i]) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            i += 2;
        } else {
            if (FoldCase(a[i]) != FoldCase(b[i]))
                return false;
            ++i;
        }
    }
    return true;
}

namespace {

bool IsReferenceChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// The byte a numeric reference body ("#65", "#x41") stands for, or -1 when it is not one of 1..254.
// Zero is refused too: a NUL byte would cut the text short in the reply and in a driver.
int NumericReferenceByte(std::string_view body) {
    // The body must be "#" plus at least one more character. Only a lowercase "x" selects base 16.
    if (body.size() < 2 || body[0] != '#')
        return -1;
    unsigned base = 10;
    std::size_t i = 1;
    if (body[1] == 'x') {
        base = 16;
        i = 2;
    }
    if (i >= body.size())
        return -1;
    unsigned value = 0;
    for (; i < body.size(); ++i) {
        int digit = DigitValue(body[i], base);
        if (digit < 0)
            return -1;
        value = value * base + static_cast<unsigned>(digit);
        // The check runs after every digit, so long digit strings cannot overflow. Example: "#300"
        // reads 3, 30, then 300 and is refused. "#255" is refused too.
        if (value >= 255)
            return -1;
    }
    return value == 0 ? -1 : static_cast<int>(value);
}

std::string DecodeValue(std::string_view raw) {
    if (IsBlankOnly(raw))
        return {};
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        std::size_t end = amp + 1;
        while (end < raw.size() && IsReferenceChar(raw[end]))
            ++end;
        // A run of reference characters not closed by ";" is not a reference. The "&" is copied
        // and scanning resumes just after it, so "&amp x" stays as written.
        if (end >= raw.size() || raw[end] != ';') {
            out += '&';
            i = amp + 1;
            continue;
        }
        std::string_view body = raw.substr(amp + 1, end - amp - 1);
        if (body == "amp")
            out += '&';
        else if (body == "lt")
            out += '<';
        else if (body == "gt")
            out += '>';
        else if (body == "apos")
            out += '\'';
        else if (body == "quot")
            out += '"';
        else if (int byte = NumericReferenceByte(body); byte > 0)
            out += static_cast<char>(byte);
        else
            out.append(raw.substr(amp, end + 1 - amp));
        i = end + 1;
    }
    return out;
}

bool StartsWith(std::string_view text, std::size_t pos, std::string_view prefix) {
    // substr clips at the end of the text. Callers pass a pos no greater than the text's size,
    // where substr does not throw.
    return text.substr(pos, prefix.size()) == prefix;
}

bool EndsName(char c) {
    return IsBlank(c) || c == '/' || c == '>' || c == '<' || c == '=';
}

// Reads a whole document with an explicit stack of open elements: nesting depth costs heap, never
// call stack.
class TParser {
public:
    explicit TParser(std::string_view text) : Text(text) {}

    // Only ReadContent consumes anything while an element is open. Text after the root closes goes
    // back to ReadOutside, so several top-level elements are all collected. An element still open
    // at the end is reported by the innermost name.
    std::vector<std::unique_ptr<TXmlNode>> Run() {
        while (Pos < Text.size()) {
            if (Open.empty())
                ReadOutside();
            else
                ReadContent();
        }
        if (!Open.empty())
            Fail("Missing close tag in element ");
        if (TopLevel.empty())
            throw EXmlError("No root element found in xml");
        return std::move(TopLevel);
    }

private:
    std::string_view Text;
    std::size_t Pos = 0;
    std::vector<std::unique_ptr<TXmlNode>> TopLevel;
    std::vector<TXmlNode*> Open;
    // Text of the innermost open element since its last child node.
    std::string PendingText;

    // Open.back() is read, so Fail may only be called while an element is open. Run and
    // ReadContent, directly or through RequiredAfter and RequiredEnd, guarantee this.
    [[noreturn]] void Fail(const char* message) const { throw EXmlError(message + Open.back()->Name); }

    // Outside the root only elements are kept; text, declarations, comments, CDATA sections and
    // stray close tags are passed over.
    void ReadOutside() {
        std::size_t lt = Text.find('<', Pos);
        // A final lone "<" ends the scan.
        if (lt == std::string_view::npos || lt + 1 >= Text.size()) {
            Pos = Text.size();
            return;
        }
        Pos = lt;
        // "<!--" and "<![CDATA[" are tested before the general "<!", which would otherwise take
        // them as declarations.
        if (StartsWith(Text, Pos, "<?"))
            Pos = After("?>", Pos + 2);
        else if (StartsWith(Text, Pos, "<!--"))
            Pos = After("-->", Pos + 4);
        else if (StartsWith(Text, Pos, "<![CDATA["))
            Pos = After("]]>", Pos + 9);
        else if (StartsWith(Text, Pos, "<!"))
            Pos = AfterDeclaration(Pos + 2);
        else if (StartsWith(Text, Pos, "</"))
            Pos = After(">", Pos + 2);
        else
            ReadStartTag();
    }

    void ReadContent() {
        std::size_t lt = Text.find('<', Pos);
        if (lt == std::string_view::npos) {
            Pos = Text.size();
            return; // Run reports the missing close tag
        }
        // Text is collected raw up to the next "<". References stay undecoded until Value.
        PendingText.append(Text.substr(Pos, lt - Pos));
        Pos = lt;
        if (Pos + 1 >= Text.size())
            Fail("Missing data after \"<\" in element ");
        if (StartsWith(Text, Pos, "<!--"))
            AddSection(TXmlNode::TKind::Comment, 4, "-->");
        else if (StartsWith(Text, Pos, "<![CDATA["))
            AddSection(TXmlNode::TKind::CData, 9, "]]>");
        else if (StartsWith(Text, Pos, "<?"))
            Pos = RequiredAfter("?>", Pos + 2);
        else if (StartsWith(Text, Pos, "<!"))
            Pos = RequiredEnd(AfterDeclaration(Pos + 2));
        else if (StartsWith(Text, Pos, "</"))
            ReadCloseTag();
        else
            ReadStartTag();
    }

    // Position after the next `terminator` from `from`, or the end of the text.
    std::size_t After(std::string_view terminator, std::size_t from) const {
        std::size_t at = Text.find(terminator, from);
        // Outside the root a missing terminator just ends the scan. Inside, RequiredAfter throws
        // instead.
        return at == std::string_view::npos ? Text.size() : at + terminator.size();
    }

    std::size_t RequiredAfter(std::string_view terminator, std::size_t from) const {
        std::size_t at = Text.find(terminator, from);
        if (at == std::string_view::npos)
            Fail("Missing close tag in element ");
        return at + terminator.size();
    }

    std::size_t RequiredEnd(std::size_t pos) const {
        if (pos > Text.size())
            Fail("Missing close tag in element ");
        return pos;
    }

    // After the ">" that ends a "<!" declaration, stepping over a bracketed internal subset;
    // one past the end of the text when there is none.
    std::size_t AfterDeclaration(std::size_t from) const {
        // Brackets raise the depth, so a ">" inside an internal subset such as "<!DOCTYPE a
        // [<!ENTITY x 'y'>]>" does not end the declaration.
        int depth = 0;
        for (std::size_t i = from; i < Text.size(); ++i) {
            if (Text[i] == '[')
                ++depth;
            else if (Text[i] == ']')
                --depth;
            else if (Text[i] == '>' && depth <= 0)
                return i + 1;
        }
        // size+1 is distinguishable from a ">" found at the last byte, which yields exactly size.
        return Text.size() + 1;
    }

    // Ends the pending text of the innermost open element before a child node or its close tag:
    // before the first child it is the element's own text, afterwards a character-data node unless
    // it is white space only.
    void FlushText() {
        // Example: "<a>x<!--c-->y</a>" gives Text "x", then a Comment child "c" and a CharData
        // child "y". Comments are children, so text after one is no longer the element's own.
        if (PendingText.empty())
            return;
        TXmlNode& element = *Open.back();
        if (element.Children.empty()) {
            element.Text += PendingText;
        } else if (!IsBlankOnly(PendingText)) {
            auto node = std::make_unique<TXmlNode>();
            node->Kind = TXmlNode::TKind::CharData;
            node->Text = std::move(PendingText);
            element.Children.push_back(std::move(node));
        }
        // Clearing is needed after the move above, because a moved-from string's content is
        // unspecified.
        PendingText.clear();
    }

    void AddSection(TXmlNode::TKind kind, std::size_t openerSize, std::string_view terminator) {
        std::size_t start = Pos + openerSize;
        // The terminator is found before anything is flushed or added, so a missing one throws
        // before the tree changes. The node text excludes the opener and the terminator.
        std::size_t end = RequiredAfter(terminator, start);
        FlushText();
        auto node = std::make_unique<TXmlNode>();
        node->Kind = kind;
        node->Text = std::string(Text.substr(start, end - terminator.size() - start));
        Open.back()->Children.push_back(std::move(node));
        Pos = end;
    }

    void ReadStartTag() {
        std::size_t i = Pos + 1;
        while (i < Text.size() && !EndsName(Text[i]))
            ++i;
        // "<>", or "<" followed by a blank, names nothing and is refused.
        if (i == Pos + 1)
            throw EXmlError("Missing element name");
        auto node = std::make_unique<TXmlNode>();
        node->Name = std::string(Text.substr(Pos + 1, i - Pos - 1));
        auto missingClose = [&]() { throw EXmlError("Missing close tag in element " + node->Name); };
        bool empty = false;
        for (;;) {
            while (i < Text.size() && IsBlank(Text[i]))
                ++i;
            if (i >= Text.size())
                missingClose();
            if (Text[i] == '>') {
                ++i;
                break;
            }
            // A "/" not followed by ">" is skipped like a blank.
            if (Text[i] == '/') {
                if (i + 1 < Text.size() && Text[i + 1] == '>') {
                    i += 2;
                    empty = true;
                    break;
                }
                ++i;
                continue;
            }
            std::size_t nameStart = i;
            // An attribute without "=" is stored with an empty value. Duplicates are all kept, in
            // order.
            while (i < Text.size() && !IsBlank(Text[i]) && Text[i] != '=' && Text[i] != '>' && Text[i] != '/')
                ++i;
            std::string name(Text.substr(nameStart, i - nameStart));
            std::string value;
            while (i < Text.size() && IsBlank(Text[i]))
                ++i;
            if (i < Text.size() && Text[i] == '=') {
                ++i;
                while (i < Text.size() && IsBlank(Text[i]))
                    ++i;
                if (i >= Text.size())
                    missingClose();
                // A quoted value runs to the next instance of the same quote and may contain ">".
                // It is stored raw and decoded later by Attribute.
                if (Text[i] == '"' || Text[i] == '\'') {
                    std::size_t close = Text.find(Text[i], i + 1);
                    if (close == std::string_view::npos)
                        missingClose();
                    value = std::string(Text.substr(i + 1, close - i - 1));
                    i = close + 1;
                } else {
                    // An unquoted value ends at a blank, ">" or "/>". A "/" not followed by ">"
                    // stays part of it.
                    std::size_t valueStart = i;
                    while (i < Text.size() && !IsBlank(Text[i]) && Text[i] != '>' &&
                           !(Text[i] == '/' && i + 1 < Text.size() && Text[i + 1] == '>'))
                        ++i;
                    value = std::string(Text.substr(valueStart, i - valueStart));
                }
            }
            node->Attributes.emplace_back(std::move(name), std::move(value));
        }
        Pos = i;
        TXmlNode* added = node.get();
        if (Open.empty()) {
            TopLevel.push_back(std::move(node));
        } else {
            // Pending text is flushed first so it lands before the new child in document order.
            FlushText();
            Open.back()->Children.push_back(std::move(node));
        }
        // A self-closing element is never pushed, so it needs no close tag.
        if (!empty)
            Open.push_back(added);
    }

    void ReadCloseTag() {
        std::size_t i = Pos + 2;
        std::size_t nameStart = i;
        while (i < Text.size() && !IsBlank(Text[i]) && Text[i] != '>' && Text[i] != '<')
            ++i;
        // The name must match the innermost open element, letter case aside. Any other name
        // throws, naming that element.
        if (!SameTextIgnoringCase(Text.substr(nameStart, i - nameStart), Open.back()->Name))
            Fail("Incorrect close tag in element ");
        while (i < Text.size() && IsBlank(Text[i]))
            ++i;
        if (i >= Text.size() || Text[i] != '>')
            Fail("Missing \">\" in close tag of element ");
        // Flushing before the pop makes trailing text belong to this element, not its parent.
        FlushText();
        Open.pop_back();
        Pos = i + 1;
    }
};

} // namespace

TXmlNode::~TXmlNode() {
    // Each node's children are moved into one work list before the node is destroyed. Every
    // unique_ptr therefore dies with an empty Children, and depth costs heap rather than call
    // stack.
    std::vector<std::unique_ptr<TXmlNode>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TXmlNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->Children)
            pending.push_back(std::move(child));
        node->Children.clear();
    }
}

std::string TXmlNode::Attribute(std::string_view name) const {
    // The first case-insensitive match wins. A missing attribute and an empty one both give the
    // empty string.
    for (const auto& [attributeName, value] : Attributes)
        if (SameTextIgnoringCase(attributeName, name))
            return DecodeValue(value);
    return {};
}

const TXmlNode* TXmlNode::Child(int position) const {
    // Positions count every child: elements, comments, CDATA and character data.
    if (position < 0 || static_cast<std::size_t>(position) >= Children.size())
        return nullptr;
    return Children[static_cast<std::size_t>(position)].get();
}

std::string TXmlNode::Value() const {
    // A CDATA section is taken literally: that is what it is for.
    if (Kind == TKind::CData)
        return IsBlankOnly(Text) ? std::string() : Text;
    // For an element, Text holds only the text before its first child.
    return DecodeValue(Text);
}

std::int32_t TXmlNode::IntegerValue() const {
    std::string value = Value();
    std::int32_t result = 0;
    if (!TryStrToInt(value, result, true))
        throw EXmlError("'" + value + "' is not a valid integer value");
    return result;
}

std::int32_t TXmlNode::IntegerValueDef(std::int32_t defaultValue) const {
    std::int32_t result = defaultValue;
    // result starts at the default, and the default is returned whenever TryStrToInt reports
    // failure.
    return TryStrToInt(Value(), result, true) ? result : defaultValue;
}

void TXmlDocument::Parse(std::string_view text) {
    // The old tree is dropped first, so if Run throws, the document holds no nodes.
    TopLevel.clear();
    TopLevel = TParser(text).Run();
}

const TXmlNode* TXmlDocument::Root() const {
    // Only the first top-level element is reachable. Later ones are kept but not exposed here.
    return TopLevel.empty() ? nullptr : TopLevel.front().get();
}

const TXmlNode& RequiredChild(const TXmlNode& element, int position) {
    const TXmlNode* child = element.Child(position);
    if (!child)
        throw EXmlError("No child node at position " + std::to_string(position) + " in element " +
                        element.Name);
    return *child;
}

std::string ChildValue(const TXmlNode& element, int position) {
    return RequiredChild(element, position).Value();
}

} // namespace core
