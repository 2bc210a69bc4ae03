#pragma once
// Trimming as every part of the program means it.
#include <string>
#include <string_view>

namespace core {

/// `text` without the characters of code 32 (blank) or lower at either end: blanks, tabs, line breaks
/// and every other control character. Code page 936 lead and trail bytes are all above 32, so this
/// never cuts a character in two.
std::string Trim(std::string_view text);

} // namespace core
