/*
 * Provides PBKDF2-HMAC-SHA256 and random bytes on POSIX systems through OpenSSL, refusing any size
 * that would not fit the library's int parameters.
 */
#include "core/CryptoUnit.h"

#include <climits>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace core {

bool Pbkdf2HmacSha256(std::string_view password, const unsigned char* salt, std::size_t saltSize,
                      int iterations, unsigned char* out, std::size_t outSize) {
    // Sizes above INT_MAX return false instead of being narrowed by the casts below.
    if (password.size() > INT_MAX || saltSize > INT_MAX || outSize > INT_MAX)
        return false;
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), iterations, EVP_sha256(), static_cast<int>(outSize),
                             out) == 1;
}

bool RandomBytes(unsigned char* out, std::size_t size) {
    return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

} // namespace core
