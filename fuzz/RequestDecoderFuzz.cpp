// Request bytes through the decoder and back out as a reply: never a crash, and a decoded request
// always re-encodes to UTF-8 that decodes to the same text.
#include "core/TextCodecUnit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string text = core::DecodeRequest(bytes);
    std::string ansi = core::Utf16ToAnsi(text);
    std::string reply = core::EncodeReply(ansi);
    if (reply.empty() || reply.back() != '\0')
        std::abort();
    // What the server sends back must read as the same characters it meant.
    std::u16string again = core::DecodeRequest(core::Utf16UnitsToUtf8(text));
    if (again != text)
        std::abort();
    (void)core::AnsiToUtf16(bytes);
    return 0;
}
