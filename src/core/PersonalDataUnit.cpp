/*
 * Masks personal values for the log: a single value through MaskPersonalValue, and the contents of
 * personal elements inside an XML text through MaskPersonalElements. Both split text into
 * characters, where a lead byte takes the next byte and, in XML text, a reference counts as one
 * character, so a mask never cuts a character in half. The mask then keeps a field's front and
 * back characters and replaces the rest with stars, as RuleOf gives. MaskPersonalElements scans
 * the raw text with string searches instead of parsing it.
 */
#include "core/PersonalDataUnit.h"

#include "core/XmlDocumentUnit.h"

#include <array>
#include <optional>
#include <vector>

namespace core {

namespace {

using TCharacters = std::vector<std::string_view>;

/// The characters of `text`: a lead byte (0x81-0xFE) takes the byte after it; in XML text a reference
/// "&...;" is one character too.
TCharacters Characters(std::string_view text, bool xmlText) {
    TCharacters characters;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        // A lead byte that is the last byte of the text stands alone as one character.
        if (byte >= 0x81 && byte <= 0xFE && at + 1 < text.size()) {
            length = 2;
        } else if (xmlText && byte == '&') {
            // At most "&#x10FFFF;" or a short entity name; anything longer is no reference.
            const std::size_t semicolon = text.substr(at, 11).find(';');
            // At most 11 bytes from '&' are searched. A '&' with no ';' among them is a character
            // of its own.
            if (semicolon != std::string_view::npos)
                length = semicolon + 1;
        }
        characters.push_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

// How many characters stay visible at the front and at the back of a masked value.
struct TRule {
    std::size_t Front;
    std::size_t Back;
    /// One "*" per hidden character, or a single "*" for the hidden rest.
    bool StarPerCharacter;
};

TRule RuleOf(TPersonalField field) {
    switch (field) {
    case TPersonalField::IdNumber:
        // ID number: the first six and last four characters are kept, with a star for each hidden
        // one. 18 characters give 6 kept, 8 stars and 4 kept.
        return {6, 4, true};
    case TPersonalField::Name:
        // Name: the first character and a single star. A three-character name gives its first
        // character and "*".
        return {1, 0, false};
    case TPersonalField::Address:
    case TPersonalField::Birthday:
        break;
    }
    // Address and birthday: the first six characters and a single star.
    return {6, 0, false};
}

std::string Mask(TPersonalField field, const TCharacters& characters) {
    const TRule rule = RuleOf(field);
    const std::size_t count = characters.size();
    if (count == 0)
        return {};
    // Keeping the front and back of a value that short would show all of it.
    const bool whole = count <= rule.Front + rule.Back;
    const std::size_t front = whole ? 0 : rule.Front, back = whole ? 0 : rule.Back;
    std::string masked;
    for (std::size_t i = 0; i < front; ++i)
        masked += characters[i];
    // Outside the whole case, count exceeds front + back, so the star count cannot wrap below
    // zero.
    masked.append(rule.StarPerCharacter ? count - front - back : 1, '*');
    for (std::size_t i = count - back; i < count; ++i)
        masked += characters[i];
    return masked;
}

std::optional<TPersonalField> ElementField(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, TPersonalField>, 5> elements{{
        {"IdCardNo", TPersonalField::IdNumber},
        {"Name", TPersonalField::Name},
        {"GuestName", TPersonalField::Name},
        {"Address", TPersonalField::Address},
        {"Birthday", TPersonalField::Birthday},
    }};
    // Element names match in any letter case, so "guestname" counts as a name.
    for (const auto& [element, field] : elements)
        if (SameTextIgnoringCase(name, element))
            return field;
    return std::nullopt;
}

bool IsNameByte(char c) {
    // Bytes from 0x80 up count as name bytes, so a name written in multi-byte characters is taken
    // whole.
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}

/// Where the end tag "</name" + blanks + ">" starts at or after `from`, in any letter case; npos if none.
std::size_t FindEndTag(std::string_view xml, std::string_view name, std::size_t from) {
    for (std::size_t at = xml.find("</", from); at != std::string_view::npos; at = xml.find("</", at + 2)) {
        std::size_t after = at + 2 + name.size();
        // after past the text's end means the rest is too short to hold the name, which also keeps
        // substr in range.
        if (after > xml.size() || !SameTextIgnoringCase(xml.substr(at + 2, name.size()), name))
            continue;
        while (after < xml.size() &&
               (xml[after] == ' ' || xml[after] == '\t' || xml[after] == '\r' || xml[after] == '\n'))
            ++after;
        // Only blanks may follow the name before '>', so "</NameX>" never ends an element named
        // "Name".
        if (after < xml.size() && xml[after] == '>')
            return at;
    }
    return std::string_view::npos;
}

} // namespace

std::string MaskPersonalValue(TPersonalField field, std::string_view value) {
    return Mask(field, Characters(value, false));
}

std::string MaskPersonalElements(std::string_view xml) {
    std::string result;
    result.reserve(xml.size());
    std::size_t copied = 0;
    // Every '<' is examined. For an end tag, '/' is no name byte, so the name is empty and matches
    // no field.
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        std::size_t nameEnd = at + 1;
        while (nameEnd < xml.size() && IsNameByte(xml[nameEnd]))
            ++nameEnd;
        const std::string_view name = xml.substr(at + 1, nameEnd - at - 1);
        const std::optional<TPersonalField> field = ElementField(name);
        if (!field)
            continue;
        // Attributes up to the first '>' are copied unchanged. With no '>' at all, the rest of the
        // text is copied as it stands.
        const std::size_t tagEnd = xml.find('>', nameEnd);
        if (tagEnd == std::string_view::npos)
            break;
        // "<Name/>" has no content to mask.
        if (xml[tagEnd - 1] == '/') // an empty element
            continue;
        const std::size_t contentStart = tagEnd + 1;
        std::size_t contentEnd = FindEndTag(xml, name, contentStart);
        if (contentEnd == std::string_view::npos)
            contentEnd = xml.size();
        const std::string_view content = xml.substr(contentStart, contentEnd - contentStart);
        result.append(xml.substr(copied, contentStart - copied));
        // Content holding '<' (child elements, a comment, CDATA) becomes a single star, as does
        // content with no end tag. Empty content stays empty.
        const bool plain = contentEnd != xml.size() && content.find('<') == std::string_view::npos;
        // For example, a plain two-character name becomes its first character followed by "*".
        result += plain ? Mask(*field, Characters(content, true)) : (content.empty() ? "" : "*");
        copied = contentEnd;
        if (contentEnd == xml.size())
            break;
        // The next search starts after the end tag's '<'. The end tag itself is copied later, with
        // the text that follows it.
        at = contentEnd;
    }
    // Copies everything after the last masked content, or the whole text when no element matched.
    result.append(xml.substr(copied));
    return result;
}

} // namespace core
