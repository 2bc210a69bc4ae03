/*
 * Implements base64 over the standard alphabet and a byte compare whose running time does not
 * depend on where the bytes differ. Encoding packs three bytes into a 24-bit group and emits four
 * sextets, padding a short last group with "=". Decoding reverses this: it maps each character
 * through Sextet, and treats padding positions as zero sextets whose bytes are dropped at the end.
 */
#include "core/CryptoUnit.h"

namespace core {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(4 * ((size + 2) / 3));
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        // Missing bytes of a short last group count as zero. For example, the single byte 0x4D
        // gives group 0x4D0000, which encodes as "TQ==".
        const unsigned long group = static_cast<unsigned long>(data[i]) << 16 |
                                    (left > 1 ? static_cast<unsigned long>(data[i + 1]) << 8 : 0) |
                                    (left > 2 ? data[i + 2] : 0);
        out.push_back(Alphabet[group >> 18 & 0x3F]);
        out.push_back(Alphabet[group >> 12 & 0x3F]);
        out.push_back(left > 1 ? Alphabet[group >> 6 & 0x3F] : '=');
        out.push_back(left > 2 ? Alphabet[group & 0x3F] : '=');
    }
    return out;
}

bool Base64Decode(std::string_view text, std::vector<unsigned char>& out) {
    out.clear();
    if (text.empty() || text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    // At most two "=" are counted as padding. With "===", the third "=" reaches Sextet, gets -1,
    // and decoding fails; an "=" anywhere else fails the same way.
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned long group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Positions inside the trailing padding decode as zero. Each "=" then removes one of
            // the three bytes from the last group when the output is resized.
            const bool padded = i + k >= text.size() - padding;
            const int value = padded ? 0 : Sextet(text[i + k]);
            if (value < 0)
                return false;
            group = group << 6 | static_cast<unsigned long>(value);
        }
        out.push_back(static_cast<unsigned char>(group >> 16));
        out.push_back(static_cast<unsigned char>(group >> 8 & 0xFF));
        out.push_back(static_cast<unsigned char>(group & 0xFF));
    }
    out.resize(out.size() - padding);
    return true;
}

bool ConstantTimeEqual(const void* a, const void* b, std::size_t size) {
    // The bytes are read through volatile, and every difference is ORed in with no early exit, so
    // the loop always reads all `size` bytes of both blocks.
    const volatile unsigned char* left = static_cast<const volatile unsigned char*>(a);
    const volatile unsigned char* right = static_cast<const volatile unsigned char*>(b);
    unsigned char difference = 0;
    for (std::size_t i = 0; i < size; ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

} // namespace core
