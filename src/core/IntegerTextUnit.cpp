/*
 * Reads digits and 32-bit integers from text: TryStrToInt walks the text once, passing over
 * leading blanks, a sign and a hexadecimal prefix, then adds up digits from DigitValue in 64 bits
 * against the limit of its sign.
 */
#include "core/IntegerTextUnit.h"

namespace core {

int DigitValue(char c, unsigned base) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool TryStrToInt(std::string_view text, std::int32_t& value, bool bareXPrefix) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16, ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16, i += 2;
    } else if (bareXPrefix && i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16, ++i;
    }
    // Empty text, or a sign or prefix with no digit after it, fails here.
    if (i >= text.size())
        return false;
    // The negative limit is one larger, so "-2147483648" passes while "2147483648" reaches
    // 2147483648 > 2147483647 and fails.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit = DigitValue(text[i], base);
        if (digit < 0)
            return false;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        // Checked after every digit, so the magnitude stays below limit*16+16 and never overflows
        // 64 bits.
        if (magnitude > limit)
            return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace core
