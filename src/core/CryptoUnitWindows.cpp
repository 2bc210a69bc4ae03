/*
 * Provides PBKDF2-HMAC-SHA256 and random bytes on Windows through CNG. Each derivation opens an
 * HMAC-SHA256 algorithm handle and closes it afterwards, and random buffers are filled by the
 * system-preferred generator without a handle.
 */
#include "core/CryptoUnit.h"

#include <climits>
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace core {

namespace {

bool Succeeded(NTSTATUS status) {
    // Success and informational NTSTATUS codes are non-negative, while warnings and errors have
    // the top bit set and so compare below zero.
    return status >= 0;
}

} // namespace

bool Pbkdf2HmacSha256(std::string_view password, const unsigned char* salt, std::size_t saltSize,
                      int iterations, unsigned char* out, std::size_t outSize) {
    // An iteration count below 1 is refused before it is widened to ULONGLONG, and sizes above
    // ULONG_MAX are refused rather than truncated.
    if (iterations < 1 || password.size() > ULONG_MAX || saltSize > ULONG_MAX || outSize > ULONG_MAX)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    // An empty password is a valid HMAC key; the call still wants a pointer.
    static unsigned char none = 0;
    unsigned char* key =
        password.empty() ? &none : reinterpret_cast<unsigned char*>(const_cast<char*>(password.data()));
    const bool ok = Succeeded(
        BCryptDeriveKeyPBKDF2(algorithm, key, static_cast<ULONG>(password.size()),
                              const_cast<unsigned char*>(salt), static_cast<ULONG>(saltSize),
                              static_cast<ULONGLONG>(iterations), out, static_cast<ULONG>(outSize), 0));
    // The handle is closed whether or not the derivation succeeded.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

bool RandomBytes(unsigned char* out, std::size_t size) {
    return size <= ULONG_MAX && Succeeded(BCryptGenRandom(nullptr, out, static_cast<ULONG>(size),
                                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace core
