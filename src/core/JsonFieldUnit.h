#pragma once
// The HTTP interface's JSON edge: typed readers of request fields that name the field they refuse,
// the XML request a TCP client would send built from them, and reply elements as JSON. Texts here are
// UTF-8.
#include "core/XmlDocumentUnit.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

/// A request body the JSON readers refuse; Field() names the field (empty when the body as a whole is
/// no JSON object).
class EJsonField : public std::runtime_error {
public:
    EJsonField(std::string field, const std::string& message)
        : std::runtime_error(message), FieldName(std::move(field)) {}
    const std::string& Field() const { return FieldName; }

private:
    std::string FieldName;
};

/// One JSON operation of a mode: its path, the request text it stands for, the JSON of the reply.
struct TJsonOperation {
    std::string_view Path;
    /// The body (UTF-8 JSON) as the UTF-8 XML request a TCP client would send; throws EJsonField.
    std::string (*BuildRequest)(std::string_view body);
    /// The handler's reply (code page 936 XML) as the UTF-8 JSON reply; throws EXmlError.
    std::string (*ReadReply)(std::string_view reply);
};

/// The body as a JSON object; an empty or blank body is the empty object.
nlohmann::json ParseJsonObject(std::string_view body);

std::string RequiredString(const nlohmann::json& object, const std::string& field);
std::string OptionalString(const nlohmann::json& object, const std::string& field,
                           const std::string& fallback = "");
bool RequiredBool(const nlohmann::json& object, const std::string& field);
bool OptionalBool(const nlohmann::json& object, const std::string& field, bool fallback);
/// A 32-bit integer, or none when the field is missing or null.
std::optional<std::int32_t> OptionalInt32(const nlohmann::json& object, const std::string& field);
/// A date-time written yyyy-mm-dd hh:nn:ss that exists; split at the blank into date and time.
std::pair<std::string, std::string> RequiredDateTime(const nlohmann::json& object, const std::string& field);

/// `<root type="type">` with the children in their order (values escaped), as UTF-8.
using TXmlChildren = std::vector<std::pair<std::string_view, std::string>>;
std::string XmlRequest(std::string_view root, std::string_view type, const TXmlChildren& children);

/// The root element of a reply (code page 936 XML); throws EXmlError.
class TReplyDocument {
public:
    explicit TReplyDocument(std::string_view reply);
    const TXmlNode& Root() const { return *RootElement; }

private:
    TXmlDocument Document;
    const TXmlNode* RootElement = nullptr;
};

/// The child elements of `element` as "name": "value" (UTF-8), in their order; with `camelCase` the
/// names start with a small letter. Elements named in `skip` are left out.
nlohmann::ordered_json ElementsToJson(const TXmlNode& element, bool camelCase,
                                      std::span<const std::string_view> skip = {});

/// The JSON text of a reply; a byte that is no UTF-8 becomes U+FFFD instead of failing.
std::string JsonText(const nlohmann::ordered_json& value);

/// The JSON text of a result reply (door lock and member card): its root's elements but RequestID,
/// with camel-case names.
std::string ResultReplyJson(std::string_view reply);

} // namespace core
