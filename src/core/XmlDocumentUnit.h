#pragma once
// Request documents: a lenient reader of code page 936 XML text for requests whose operands are taken
// by position. Replies are never built with it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

/// A parse or read failure; what() is the message text.
class EXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TXmlNode {
public:
    enum class TKind { Element, Comment, CData, CharData };

    TKind Kind = TKind::Element;
    /// Element name (empty for other kinds).
    std::string Name;
    /// Attributes as written (values without quotes, references not yet decoded).
    std::vector<std::pair<std::string, std::string>> Attributes;
    /// The node's text as written: an element's own text before its first child node, a comment's,
    /// a CDATA section's or a character-data run's text.
    std::string Text;
    std::vector<std::unique_ptr<TXmlNode>> Children;

    TXmlNode() = default;
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;
    /// Takes the subtree apart without recursion, so that any depth of nesting can be freed.
    ~TXmlNode();

    /// The attribute's value, decoded; the name is matched without regard to letter case; empty when
    /// missing. Never fails.
    std::string Attribute(std::string_view name) const;
    /// The child at `position` (from 0), or null.
    const TXmlNode* Child(int position) const;
    /// The node's value with references decoded; white space only gives the empty text.
    std::string Value() const;
    /// Throws EXmlError("'<text>' is not a valid integer value") when the value is not an integer.
    std::int32_t IntegerValue() const;
    std::int32_t IntegerValueDef(std::int32_t defaultValue) const;
};

class TXmlDocument {
public:
    /// Parses code page 936 text; throws EXmlError with the reader's message texts.
    void Parse(std::string_view text);
    /// The first top-level element; null before a successful Parse.
    const TXmlNode* Root() const;

private:
    std::vector<std::unique_ptr<TXmlNode>> TopLevel;
};

/// Names as the reader compares them: letter case is ignored only for single-byte characters (the trail
/// byte of a double-byte character may fall in the ASCII letter range and must match exactly).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

/// The child at `position`; throws EXmlError when there is no such child.
const TXmlNode& RequiredChild(const TXmlNode& element, int position);
/// The value of the child at `position`; throws EXmlError when there is no such child.
std::string ChildValue(const TXmlNode& element, int position);

} // namespace core
