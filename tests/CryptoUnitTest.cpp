// The password hash's pieces: the system's PBKDF2 against published vectors, the portable base64 and
// compare, and a stored hash made once by an independent implementation, so that Option.ini files
// stay readable by every build.
#include "core/CryptoUnit.h"
#include "core/SysOptionUnit.h"
#include "support/TempFolderSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// Writes lowercase hex, two digits per byte with the high nibble first, so 0xAB becomes "ab".
std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Copies each char's bit pattern into an unsigned char, so bytes above 0x7F keep their values.
std::vector<unsigned char> Bytes(std::string_view text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

} // namespace

// Asks for 64 output bytes, two 32-byte HMAC-SHA256 blocks, so the second PBKDF2 block is checked
// along with the first, at 1 and at 80000 iterations.
TEST(CryptoUnit, Pbkdf2HmacSha256MatchesTheRfc7914Vectors) {
    struct Case {
        std::string Password;
        std::string Salt;
        int Iterations;
        std::string Hex;
    } cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c7"
         "1b8"
         "45b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a2"
         "72b"
         "debba1d078478f62b397f33c8d"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(64);
        const std::vector<unsigned char> salt = Bytes(c.Salt);
        ASSERT_TRUE(core::Pbkdf2HmacSha256(c.Password, salt.data(), salt.size(), c.Iterations, out.data(),
                                           out.size()));
        EXPECT_EQ(Hex(out), c.Hex) << c.Password;
    }
}

// Two 16-byte draws matching by chance is practically impossible, so equal results would mean a
// call did not draw fresh bytes.
TEST(CryptoUnit, RandomBytesDifferEachTime) {
    std::vector<unsigned char> a(16), b(16);
    ASSERT_TRUE(core::RandomBytes(a.data(), a.size()));
    ASSERT_TRUE(core::RandomBytes(b.data(), b.size()));
    EXPECT_NE(a, b);
}

// Padding follows the input length: 1 byte gives 2 characters and "==", 2 bytes give 3 and "=", 3
// bytes give 4. The last vector covers '+' and '/'. Decoding is strict and refuses empty text,
// missing or misplaced padding, anything after padding, characters outside the alphabet, a blank
// and a newline.
TEST(CryptoUnit, Base64FollowsRfc4648AndRefusesAnythingElse) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const std::vector<unsigned char> bytes = Bytes(plain);
        EXPECT_EQ(core::Base64Encode(bytes.data(), bytes.size()), encoded);
        std::vector<unsigned char> decoded;
        // Empty input is only encoded, because Base64Decode refuses an empty string, as the list
        // below checks.
        if (!encoded.empty()) {
            EXPECT_TRUE(core::Base64Decode(encoded, decoded)) << encoded;
            EXPECT_EQ(decoded, bytes) << encoded;
        }
    }
    for (const char* bad : {"", "Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9v!A==", "Zm 9", "Zm9v\n"}) {
        std::vector<unsigned char> decoded;
        EXPECT_FALSE(core::Base64Decode(bad, decoded)) << bad;
    }
}

// Flipping the low bit at each of the 16 positions, the first and the last included, shows that
// every byte takes part in the result.
TEST(CryptoUnit, ConstantTimeEqualFindsADifferenceAnywhere) {
    const std::string base = "0123456789abcdef";
    EXPECT_TRUE(core::ConstantTimeEqual(base.data(), base.data(), base.size()));
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string other = base;
        other[i] ^= 0x01;
        EXPECT_FALSE(core::ConstantTimeEqual(base.data(), other.data(), base.size())) << i;
    }
}

TEST(CryptoUnit, AStoredHashFromAnotherImplementationVerifiesAndANewOneHasTheSameForm) {
    // PBKDF2-HMAC-SHA256, 1000 rounds, salt bytes 0..15, of "前台 key" in code page 936.
    const std::string stored =
        "$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$S8U88XRQlZoxJToN0DhHoJWRaK6DU8v3vPam1dm+60w=";
    testsupport::TTempFolder folder;
    const std::string file = folder.File("Option.ini");
    // The temporary stream is flushed and closed at the end of this statement, before TSysOption
    // reads the file.
    std::ofstream(file, std::ios::binary) << "[SysOption]\r\nPassword=" << stored << "\r\n";
    core::TSysOption option(file);
    option.Load();
    // The password is passed as code page 936 bytes, the form the stored hash was made from.
    // Changing only one letter's case fails, and so does an empty password.
    EXPECT_TRUE(option.VerifyPassword("\xC7\xB0\xCC\xA8 key"));
    EXPECT_FALSE(option.VerifyPassword("\xC7\xB0\xCC\xA8 Key"));
    EXPECT_FALSE(option.VerifyPassword(""));

    // A fresh hash has a random salt, so only its form is checked.
    const std::string fresh = core::HashPassword("x", 1000);
    // rfind from position 0 can only match at the start, so this is a prefix test. The size below
    // counts ceil(16/3)*4 = 24 characters for the salt, ceil(32/3)*4 = 44 for the hash, and one
    // '$' between them.
    ASSERT_EQ(fresh.rfind("$pbkdf2-sha256$1000$", 0), 0u) << fresh;
    // 16 salt bytes and 32 hash bytes in base64.
    EXPECT_EQ(fresh.size(), std::string("$pbkdf2-sha256$1000$").size() + 24 + 1 + 44) << fresh;
}
