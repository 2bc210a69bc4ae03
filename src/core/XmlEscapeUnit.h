#pragma once
#include <string>
#include <string_view>

namespace core {

/// "&", "<" and ">" as "&amp;", "&lt;" and "&gt;", so that a value taken from a card or a request
/// stands as the content of one reply element and cannot add markup to the reply. Code page 936 text
/// passes unchanged otherwise: none of the three is ever part of a double-byte character.
std::string XmlEscape(std::string_view text);

} // namespace core
