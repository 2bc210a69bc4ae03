/*
 * Strips bytes of value 32 or less from both ends and returns the remainder as a new string.
 */
#include "core/TrimUnit.h"

namespace core {

namespace {
bool IsBlankOrControl(char c) {
    // The unsigned cast keeps bytes 0x80 and above, which are negative as char, from counting as
    // control characters.
    return static_cast<unsigned char>(c) <= 32;
}
} // namespace

std::string Trim(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace core
