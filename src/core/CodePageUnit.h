#pragma once
// Code page 936 (GBK) and UTF-16, through the system's own converter: iconv on POSIX systems, the
// Windows code page functions there. Both follow the same rules, which TextCodecUnit promises.
#include <string>
#include <string_view>

namespace core {

/// Every character that code page 936 cannot hold becomes one "?" (a surrogate pair is one character,
/// a lone surrogate another).
std::string Utf16ToCodePage936(std::u16string_view text);

/// A byte that starts no valid character becomes "?".
std::u16string CodePage936ToUtf16(std::string_view text);

} // namespace core
