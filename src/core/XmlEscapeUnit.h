#pragma once
// Reply elements: every reply of every mode is written with these, so escaping happens in one place.
#include <string>
#include <string_view>

namespace core {

/// "&" to "&amp;", "<" to "&lt;", ">" to "&gt;"; every other byte stays as it is.
std::string XmlEscape(std::string_view text);

/// Appends "<name>" + the escaped value + "</name>".
void AppendElement(std::string& xml, std::string_view name, std::string_view value);

} // namespace core
