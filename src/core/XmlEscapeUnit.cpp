/*
 * Escapes text for use as element content and wraps it in a start tag and an end tag; the reply
 * builders go through these two functions, so their values carry no raw markup characters.
 */
#include "core/XmlEscapeUnit.h"

namespace core {

std::string XmlEscape(std::string_view text) {
    std::string result;
    // The result is at least as long as the input, so reserving that much saves the first few
    // growths.
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            result += c;
            break;
        }
    }
    return result;
}

} // namespace core

namespace core {

void AppendElement(std::string& xml, std::string_view name, std::string_view value) {
    xml += '<';
    // The name is written as given, without escaping; callers pass fixed element names.
    xml += name;
    xml += '>';
    xml += XmlEscape(value);
    xml += "</";
    xml += name;
    xml += '>';
}

} // namespace core
