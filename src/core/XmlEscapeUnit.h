#pragma once
// Markup characters in values that go into a reply.
#include <string>
#include <string_view>

namespace core {

/// "&" to "&amp;", "<" to "&lt;", ">" to "&gt;"; every other byte stays as it is.
std::string XmlEscape(std::string_view text);

} // namespace core
