/*
 * Takes typed fields out of a JSON request body and turns XML replies back into JSON.
 * ParseJsonObject checks the body; each Required… and Optional… reader looks up its field through
 * Field and checks its type through StringOf or BoolOf, and every refusal is an EJsonField that
 * names the field. XmlRequest builds an XML request from name and value pairs. TReplyDocument
 * parses a reply, and ElementsToJson maps its child elements to a JSON object, passing each value
 * through AnsiToUtf8.
 */
#include "core/JsonFieldUnit.h"

#include "core/DateTimeUnit.h"
#include "core/TextCodecUnit.h"
#include "core/XmlEscapeUnit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace core {

namespace {

using nlohmann::json;

/// The field's value, or null when it is missing or null.
const json* Field(const json& object, const std::string& field) {
    auto found = object.find(field);
    // A key whose value is null counts as missing, so Optional… readers give their fallback and
    // Required… readers refuse it as "missing".
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

[[noreturn]] void Refuse(const std::string& field, const std::string& what) {
    // The message leads with the field name, for example "count: must be an integer", and the
    // field also travels on its own in the exception.
    throw EJsonField(field, field + ": " + what);
}

const json& Required(const json& object, const std::string& field) {
    const json* value = Field(object, field);
    if (!value)
        Refuse(field, "missing");
    return *value;
}

std::string StringOf(const json& value, const std::string& field) {
    if (!value.is_string())
        Refuse(field, "must be a string");
    std::string text = value.get<std::string>();
    // The TCP interface ends a request at its first 0x00: such a value could not be sent there.
    if (text.find('\0') != std::string::npos)
        Refuse(field, "must not contain U+0000");
    return text;
}

bool BoolOf(const json& value, const std::string& field) {
    if (!value.is_boolean())
        Refuse(field, "must be true or false");
    return value.get<bool>();
}

bool Digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

json ParseJsonObject(std::string_view body) {
    // An empty or all-whitespace body is taken as an empty object, so a Required… reader then
    // reports its field missing rather than the JSON malformed.
    if (std::all_of(body.begin(), body.end(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return json::object();
    // With no callback and exceptions turned off, bad input gives a discarded value instead of a
    // throw.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        throw EJsonField("", "malformed JSON");
    if (!value.is_object())
        throw EJsonField("", "the body must be a JSON object");
    return value;
}

std::string RequiredString(const json& object, const std::string& field) {
    return StringOf(Required(object, field), field);
}

std::string OptionalString(const json& object, const std::string& field, const std::string& fallback) {
    const json* value = Field(object, field);
    return value ? StringOf(*value, field) : fallback;
}

bool RequiredBool(const json& object, const std::string& field) {
    return BoolOf(Required(object, field), field);
}

bool OptionalBool(const json& object, const std::string& field, bool fallback) {
    const json* value = Field(object, field);
    return value ? BoolOf(*value, field) : fallback;
}

std::optional<std::int32_t> OptionalInt32(const json& object, const std::string& field) {
    const json* value = Field(object, field);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        Refuse(field, "must be an integer");
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // Unsigned numbers can only be too large (3000000000 is refused). Signed ones are checked
    // against both bounds, so the get<std::int64_t> below always fits.
    if (value->is_number_unsigned() ? value->get<std::uint64_t>() > std::uint64_t(high)
                                    : value->get<std::int64_t>() < low || value->get<std::int64_t>() > high)
        Refuse(field, "out of range");
    return static_cast<std::int32_t>(value->get<std::int64_t>());
}

std::pair<std::string, std::string> RequiredDateTime(const json& object, const std::string& field) {
    const std::string text = RequiredString(object, field);
    // yyyy-mm-dd hh:nn:ss
    const bool shaped = text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' &&
                        text[13] == ':' && text[16] == ':' && Digits(text.substr(0, 4)) &&
                        Digits(text.substr(5, 2)) && Digits(text.substr(8, 2)) &&
                        Digits(text.substr(11, 2)) && Digits(text.substr(14, 2)) &&
                        Digits(text.substr(17, 2));
    // The shape needs exactly 19 characters, with separators at offsets 4, 7, 10, 13 and 16 and
    // digits everywhere else.
    if (!shaped)
        Refuse(field, "must be a date-time yyyy-mm-dd hh:nn:ss");
    // std::stoi cannot fail here, because the shape check has already made every substring digits.
    auto number = [&](std::size_t at, std::size_t size) { return std::stoi(text.substr(at, size)); };
    try {
        EncodeDateTime(
            {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), 0});
    } catch (const std::invalid_argument&) {
        // A well-shaped but impossible value, such as month 13, gets past the shape check and is
        // refused here.
        Refuse(field, "no such date-time");
    }
    // The date part (the first 10 characters) and the time part (after the blank).
    return {text.substr(0, 10), text.substr(11)};
}

std::string XmlRequest(std::string_view root, std::string_view type, const TXmlChildren& children) {
    std::string xml = "<" + std::string(root) + " type=\"" + std::string(type) + "\">";
    for (const auto& [name, value] : children)
        AppendElement(xml, name, value);
    return xml + "</" + std::string(root) + ">";
}

TReplyDocument::TReplyDocument(std::string_view reply) {
    Document.Parse(reply);
    RootElement = Document.Root();
    // The check applies when the parse found no element.
    if (!RootElement)
        throw EXmlError("The reply has no root element");
}

nlohmann::ordered_json ElementsToJson(const TXmlNode& element, bool camelCase,
                                      std::span<const std::string_view> skip) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& child : element.Children) {
        if (child->Kind != TXmlNode::TKind::Element ||
            std::find(skip.begin(), skip.end(), child->Name) != skip.end())
            continue;
        std::string name = child->Name;
        if (camelCase && !name.empty())
            name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        // Only the first letter is lowered, so "UserName" becomes "userName". A later child with
        // the same name overwrites the earlier one's value.
        out[name] = AnsiToUtf8(child->Value());
    }
    return out;
}

} // namespace core

namespace core {

std::string JsonText(const nlohmann::ordered_json& value) {
    // An indent of -1 gives compact text, and invalid UTF-8 is replaced with U+FFFD instead of
    // throwing.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ResultReplyJson(std::string_view reply) {
    constexpr std::string_view skip[] = {"RequestID"};
    return JsonText(ElementsToJson(TReplyDocument(reply).Root(), true, skip));
}

} // namespace core
