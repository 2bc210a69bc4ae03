#pragma once
// The one place where text changes encoding. Program text is std::string holding code page 936 (GBK)
// bytes; a request on its way in is UTF-16; the wire carries UTF-8.
#include <string>
#include <string_view>

namespace core {

/// UTF-16 to code page 936; every character that code page 936 cannot hold becomes one "?" (a surrogate
/// pair is one character, a lone surrogate another).
std::string Utf16ToAnsi(std::u16string_view text);

/// Code page 936 to UTF-16; a byte that starts no valid character becomes "?".
std::u16string AnsiToUtf16(std::string_view text);

/// Short form for program texts written as UTF-16 literals: Ansi(u"收到消息: ").
inline std::string Ansi(std::u16string_view text) {
    return Utf16ToAnsi(text);
}

/// Encodes each UTF-16 unit on its own as UTF-8 (1, 2 or 3 bytes); surrogates are not paired.
std::string Utf16UnitsToUtf8(std::u16string_view text);

/// Code page 936 to UTF-8 by way of UTF-16 units, as replies and console lines leave the program.
std::string AnsiToUtf8(std::string_view text);

/// The request decoder: 1- to 4-byte groups, a character beyond U+FFFF as a surrogate pair; all or
/// nothing (any fault, also a value beyond U+10FFFF, gives the empty text).
std::u16string DecodeRequest(std::string_view bytes);

/// A reply as it goes on the wire: AnsiToUtf8 of the text followed by one 0x00 byte.
std::string EncodeReply(std::string_view ansiText);

/// UTF-8 (as the tools and tests write it) to code page 936, through the request decoder's rules.
std::string Utf8ToAnsi(std::string_view utf8);

/// A file path as the program holds it (the system's own bytes) to UTF-8 and back: the same bytes on
/// POSIX systems, code page 936 to UTF-8 on Windows.
std::string PathToUtf8(std::string_view path);
std::string PathFromUtf8(std::string_view utf8);

} // namespace core
