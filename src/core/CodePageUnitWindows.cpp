#include "core/CodePageUnit.h"

#include <windows.h>

namespace core {

namespace {

constexpr UINT CodePage936 = 936;

bool IsHighSurrogate(char16_t unit) {
    return (unit & 0xFC00) == 0xD800;
}

bool IsLowSurrogate(char16_t unit) {
    return (unit & 0xFC00) == 0xDC00;
}

} // namespace

std::string Utf16ToCodePage936(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        // No character beyond U+FFFF is in the code page: a pair is one "?", a lone surrogate another.
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
                ++i;
            out.push_back('?');
            continue;
        }
        // One character at a time, so that each one the code page lacks is found; no best-fit
        // stand-ins (they would turn a character into another one silently).
        const wchar_t wide = static_cast<wchar_t>(unit);
        char bytes[4];
        BOOL usedDefault = FALSE;
        const int n = WideCharToMultiByte(CodePage936, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes,
                                          nullptr, &usedDefault);
        if (n <= 0 || usedDefault)
            out.push_back('?');
        else
            out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
}

std::u16string CodePage936ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
            continue;
        }
        // A lead byte takes its trail byte with it; a sequence the code page rejects gives "?" for its
        // first byte only, and the next byte starts over.
        const int size = IsDBCSLeadByteEx(CodePage936, byte) && i + 1 < text.size() ? 2 : 1;
        wchar_t wide[2];
        const int n = MultiByteToWideChar(CodePage936, MB_ERR_INVALID_CHARS, text.data() + i, size, wide, 2);
        if (n == 1 && !(size == 1 && IsDBCSLeadByteEx(CodePage936, byte))) {
            out.push_back(static_cast<char16_t>(wide[0]));
            i += static_cast<std::size_t>(size);
        } else {
            out.push_back(u'?');
            ++i;
        }
    }
    return out;
}

} // namespace core
