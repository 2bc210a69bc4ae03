#pragma once
// What the password hash needs: PBKDF2-HMAC-SHA256 and random bytes from the system (OpenSSL on POSIX
// systems, CNG on Windows), and the portable rest (base64, a constant-time compare) in one place.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

/// PBKDF2 with HMAC-SHA256; false when the system's implementation fails.
bool Pbkdf2HmacSha256(std::string_view password, const unsigned char* salt, std::size_t saltSize,
                      int iterations, unsigned char* out, std::size_t outSize);

/// Random bytes fit for a salt; false when the system has none to give.
bool RandomBytes(unsigned char* out, std::size_t size);

/// Standard base64 with "=" padding, no line breaks.
std::string Base64Encode(const unsigned char* data, std::size_t size);

/// The reverse of Base64Encode: a whole number of 4-character groups, "=" only as the padding at the
/// end; false for anything else (out then holds nothing useful).
bool Base64Decode(std::string_view text, std::vector<unsigned char>& out);

/// Compares `size` bytes in a time that does not depend on where they differ.
bool ConstantTimeEqual(const void* a, const void* b, std::size_t size);

} // namespace core
