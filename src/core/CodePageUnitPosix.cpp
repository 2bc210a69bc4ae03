#include "core/CodePageUnit.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace core {

namespace {

// iconv descriptors are not safe to share between threads; each thread keeps its own pair.
class TIconv {
public:
    TIconv(const char* to, const char* from) : Handle(iconv_open(to, from)) {
        if (Handle == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("code page conversion unavailable: ") + from + " -> " + to);
    }
    ~TIconv() { iconv_close(Handle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    /// Converts as much as possible; returns false at a byte sequence it cannot convert
    /// (in, inLeft then point at it).
    bool Convert(const char*& in, std::size_t& inLeft, std::string& out) {
        iconv(Handle, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char buffer[1024];
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            char* inPtr = const_cast<char*>(in);
            std::size_t rc = iconv(Handle, &inPtr, &inLeft, &outPtr, &outLeft);
            int error = errno;
            in = inPtr;
            out.append(buffer, outPtr - buffer);
            if (rc != static_cast<std::size_t>(-1))
                continue;
            if (error == E2BIG)
                continue;
            return false; // EILSEQ or EINVAL
        }
        return true;
    }

private:
    iconv_t Handle;
};

TIconv& ToAnsi() {
    thread_local TIconv converter("CP936", "UTF-16LE");
    return converter;
}

TIconv& FromAnsi() {
    thread_local TIconv converter("UTF-16LE", "CP936");
    return converter;
}

} // namespace

std::string Utf16ToCodePage936(std::u16string_view text) {
    std::string littleEndian;
    littleEndian.reserve(text.size() * 2);
    for (char16_t unit : text) {
        littleEndian.push_back(static_cast<char>(unit & 0xFF));
        littleEndian.push_back(static_cast<char>(unit >> 8));
    }
    std::string out;
    out.reserve(text.size() * 2);
    const char* in = littleEndian.data();
    std::size_t inLeft = littleEndian.size();
    auto unitAt = [&](std::size_t offset) {
        return static_cast<unsigned>(static_cast<unsigned char>(in[offset]) |
                                     static_cast<unsigned char>(in[offset + 1]) << 8);
    };
    while (!ToAnsi().Convert(in, inLeft, out)) {
        // One "?" per character: a surrogate pair (no character beyond U+FFFF is in the code page) is
        // skipped whole, a lone surrogate or any other unit on its own.
        out.push_back('?');
        std::size_t skip = inLeft < 2 ? inLeft : 2;
        if (inLeft >= 4 && (unitAt(0) & 0xFC00) == 0xD800 && (unitAt(2) & 0xFC00) == 0xDC00)
            skip = 4;
        in += skip;
        inLeft -= skip;
    }
    return out;
}

std::u16string CodePage936ToUtf16(std::string_view text) {
    std::string littleEndian;
    const char* in = text.data();
    std::size_t inLeft = text.size();
    while (!FromAnsi().Convert(in, inLeft, littleEndian)) {
        littleEndian.push_back('?');
        littleEndian.push_back('\0');
        ++in;
        --inLeft;
    }
    std::u16string out(littleEndian.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(littleEndian[2 * i]) |
                                       static_cast<unsigned char>(littleEndian[2 * i + 1]) << 8);
    return out;
}

} // namespace core
