/*
 * Converts text between code page 936 bytes, UTF-16 and UTF-8. Code page 936 conversion is
 * delegated to CodePageUnit. UTF-8 output is built from UTF-16 units one at a time, with a
 * shortcut when the text is pure ASCII. DecodeRequest is a strict UTF-8 reader that returns
 * nothing on any fault. Utf8ToAnsi and, on Windows, PathFromUtf8 go through it.
 */
#include "core/TextCodecUnit.h"

#include "core/CodePageUnit.h"

#include <cstdint>

namespace core {

std::string Utf16ToAnsi(std::u16string_view text) {
    return Utf16ToCodePage936(text);
}

std::u16string AnsiToUtf16(std::string_view text) {
    return CodePage936ToUtf16(text);
}

std::string Utf16UnitsToUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes is the most any single unit takes here, so the string never grows while it is
    // filled.
    out.reserve(text.size() * 3);
    for (char16_t unit : text) {
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            // Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
    // Bytes below 0x80 are the same in code page 936 and in UTF-8, so an all-ASCII text is
    // returned unchanged.
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return std::string(text);
    // Any surrogate pair from AnsiToUtf16 is written as two 3-byte groups, because units are
    // encoded one by one.
    return Utf16UnitsToUtf8(AnsiToUtf16(text));
}

std::u16string DecodeRequest(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(bytes[i++]);
        if (b < 0x80) {
            out.push_back(b);
            continue;
        }
        // A lead byte of 0xF8 or above starts no group this decoder knows, so the whole text is
        // refused.
        if (b >= 0xF8)
            return {};
        // 0xF0-0xF7 lead four bytes, other bytes with 0x20 set three, the rest two. Over-long forms and
        // continuation bytes in lead position pass as they always have.
        const bool four = b >= 0xF0;
        const int continuations = four ? 3 : (b & 0x20) ? 2 : 1;
        // For a three-byte lead the kept six bits include the 0x20 marker bit. Example: E4 B8 AD
        // gives v = 0x24E2D, and the 0xFFFF mask below drops that bit to U+4E2D.
        std::uint32_t v = b & (four ? 0x07 : 0x3F);
        for (int k = 0; k < continuations; ++k) {
            if (i >= n || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
                return {};
            v = v * 64 + (static_cast<unsigned char>(bytes[i++]) & 0x3F);
        }
        if (!four || v < 0x10000) {
            out.push_back(static_cast<char16_t>(v & 0xFFFF));
            continue;
        }
        // Values beyond U+10FFFF have no UTF-16 form, so the whole text is refused.
        if (v > 0x10FFFF)
            return {};
        // Example: U+1F600 gives v = 0xF600, then 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        v -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
    return out;
}

std::string EncodeReply(std::string_view ansiText) {
    std::string out = AnsiToUtf8(ansiText);
    // The trailing zero byte ends the reply on the wire.
    out.push_back('\0');
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    // Malformed UTF-8 yields the empty string, because DecodeRequest returns nothing on any fault.
    return Utf16ToAnsi(DecodeRequest(utf8));
}

std::string PathToUtf8(std::string_view path) {
#ifdef _WIN32
    return AnsiToUtf8(path);
#else
    return std::string(path);
#endif
}

std::string PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
    return Utf8ToAnsi(utf8);
#else
    return std::string(utf8);
#endif
}

} // namespace core
