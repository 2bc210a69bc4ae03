/*
 * Holds the options read from Option.ini: every key is read into a public field of TSysOption, and
 * the file's default stands wherever a key is missing. When the file exists but gave nothing
 * usable, Load fills LoadProblem with the reason. Save writes back only the keys the window edits.
 * The administrator password is kept as the string "$pbkdf2-sha256$<iterations>$<salt>$<hash>".
 * SetPassword and Save produce that form through HashPassword. VerifyPassword accepts either that
 * form or a plain stored value, which is what Load yields from an unhashed file or from the
 * build-time default.
 */
#include "core/SysOptionUnit.h"

#include "core/CryptoUnit.h"
#include "core/IniFileUnit.h"

#include <stdexcept>
#include <vector>

#ifndef TOLVANE_DEFAULT_ADMIN_PASSWORD
#error "TOLVANE_DEFAULT_ADMIN_PASSWORD must be set by the build"
#endif

namespace core {

namespace {

constexpr const char* SysSection = "SysOption";
constexpr const char* DoorlockSection = "DoorlockOption";
constexpr const char* MemberSection = "MemberOption";
// Sixteen random salt bytes per hash. HashBytes is 32, the output size of SHA-256.
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;

// rfind with position 0 only tests whether the string starts with the marker, so it is a prefix
// check and never a search through the string.
bool IsHashForm(const std::string& stored) {
    return stored.rfind(PasswordHashMarker, 0) == 0;
}

// Worked example: after the marker, "600000$c2FsdA==$aGFzaA==" gives a = 6 (iterations "600000"),
// and b is the second "$", which ends the salt. The rest is the hash. A missing "$" returns false.
bool VerifyHash(const std::string& stored, const std::string& candidate) {
    // $pbkdf2-sha256$<iterations>$<salt>$<hash>
    std::string rest = stored.substr(std::char_traits<char>::length(PasswordHashMarker));
    std::size_t a = rest.find('$');
    // The second "$" is looked for only when the first was found. Otherwise b stays npos and the
    // check below rejects the string.
    std::size_t b = a == std::string::npos ? a : rest.find('$', a + 1);
    if (b == std::string::npos)
        return false;
    int iterations = 0;
    try {
        std::size_t used = 0;
        // std::stoi throws on an empty or out-of-range field, and the catch turns that into false.
        // Comparing `used` with `a` rejects trailing non-digits such as "12x".
        iterations = std::stoi(rest.substr(0, a), &used);
        if (used != a || iterations < 1)
            return false;
    } catch (...) {
        return false;
    }
    std::vector<unsigned char> salt, expected;
    // Both parts must be valid Base64, and the hash part must be non-empty so there is always
    // something to compare.
    if (!Base64Decode(rest.substr(a + 1, b - a - 1), salt) || !Base64Decode(rest.substr(b + 1), expected) ||
        expected.empty())
        return false;
    // The candidate is derived to exactly the stored hash's length, so the compared length comes
    // from the stored string, not from HashBytes.
    std::vector<unsigned char> actual(expected.size());
    if (!Pbkdf2HmacSha256(candidate, salt.data(), salt.size(), iterations, actual.data(), actual.size()))
        return false;
    return ConstantTimeEqual(actual.data(), expected.data(), expected.size());
}

} // namespace

// Each call draws a fresh salt, so hashing the same password twice gives two different strings.
// Both calls still verify. Throws std::runtime_error if random bytes or the derivation fail.
std::string HashPassword(const std::string& password, int iterations) {
    unsigned char salt[SaltBytes];
    if (!RandomBytes(salt, sizeof salt))
        throw std::runtime_error("no random bytes for the password salt");
    unsigned char hash[HashBytes];
    if (!Pbkdf2HmacSha256(password, salt, sizeof salt, iterations, hash, sizeof hash))
        throw std::runtime_error("password hashing failed");
    // Example: iterations 600000 gives "$pbkdf2-sha256$600000$<24 Base64 chars>$<44 Base64
    // chars>". Sixteen bytes encode to 24 characters and thirty-two bytes to 44.
    return std::string(PasswordHashMarker) + std::to_string(iterations) + "$" +
           Base64Encode(salt, sizeof salt) + "$" + Base64Encode(hash, sizeof hash);
}

void TSysOption::Load() {
    Load(TIniFile::Snapshot(FileName));
}

// LoadProblem is cleared first so a reload reflects only this file. The values below are read in
// every state, so a missing or unreadable file leaves every field at its default.
void TSysOption::Load(const TIniFile& ini) {
    LoadProblem.clear();
    switch (ini.State()) {
    // A missing file is not a problem: LoadProblem stays empty and the defaults apply silently.
    case TIniFileState::Missing:
        break;
    case TIniFileState::NotRegular:
        LoadProblem = ini.FileName + " is not a regular file and was not read";
        break;
    case TIniFileState::Unreadable:
        LoadProblem = "cannot read " + ini.FileName + ": " + ini.FailureReason();
        break;
    case TIniFileState::Read:
        // A file that reads but holds none of the three sections is reported. Any one known
        // section is enough for it to count as used.
        if (!ini.HasSection(SysSection) && !ini.HasSection(DoorlockSection) && !ini.HasSection(MemberSection))
            LoadProblem = ini.FileName + " has no [" + SysSection + "], [" + DoorlockSection + "] or [" +
                          MemberSection + "] section (is it saved in another encoding?)";
        break;
    }
    // The suffix is added once, after whichever reason was set.
    if (!LoadProblem.empty())
        LoadProblem += "; every option has its default, the administrator password too";
    // The default is the build-time macro value, stored plain. It stays plain in memory until
    // SetPassword replaces it, and the file gets a hash only at Save.
    Password = ini.ReadString(SysSection, "Password", TOLVANE_DEFAULT_ADMIN_PASSWORD);
    DoorlockPortNo = ini.ReadInteger(SysSection, "DoorlockPortNo", 8886);
    PolicePortNo = ini.ReadInteger(SysSection, "PolicePortNo", 8885);
    MemberPortNo = ini.ReadInteger(SysSection, "MemberPortNo", 8883);
    ScanPortNo = ini.ReadInteger(SysSection, "ScanPortNo", 8881);
    DelayMinutes = ini.ReadInteger(DoorlockSection, "DelayMinutes", 0);
    DelayMinutes2 = ini.ReadInteger(DoorlockSection, "DelayMinutes2", 0);
    UseNativeDoorlockDb = ini.ReadBool(DoorlockSection, "UseNativeDoorlockDb", false);
    SaveDoorlockRecord = ini.ReadBool(DoorlockSection, "SaveDoorlockRecord", false);
    DoorlockDriverLibrary = ini.ReadString(DoorlockSection, "DriverLibrary", "");
    MemberDriverLibrary = ini.ReadString(MemberSection, "DriverLibrary", "");
    DoorlockDeviceWaitSeconds =
        ini.ReadInteger(DoorlockSection, "DeviceWaitSeconds", DefaultDeviceWaitSeconds);
    MemberDeviceWaitSeconds = ini.ReadInteger(MemberSection, "DeviceWaitSeconds", DefaultDeviceWaitSeconds);
    DoorlockDatabase = ini.ReadString(DoorlockSection, "Database", "");
    ListenAddress = ini.ReadString(SysSection, "ListenAddress", "");
    AllowedClients = ini.ReadString(SysSection, "AllowedClients", "");
    MaxConnections = ini.ReadInteger(SysSection, "MaxConnections", 0);
    IdleSeconds = ini.ReadInteger(SysSection, "IdleSeconds", 0);
    ListenBacklog = ini.ReadInteger(SysSection, "ListenBacklog", DefaultListenBacklog);
    HttpPortNo = ini.ReadInteger(SysSection, "HttpPortNo", 0);
    HttpListenAddress = ini.ReadString(SysSection, "HttpListenAddress", DefaultHttpListenAddress);
    HttpAllowedOrigins = ini.ReadString(SysSection, "HttpAllowedOrigins", "");
    LogKeepDays = ini.ReadInteger(SysSection, "LogKeepDays", 0);
    MaskPersonalData = ini.ReadBool(SysSection, "MaskPersonalData", false);
}

// Save is const, so the hash produced here goes only to the file. A plain in-memory Password stays
// plain, and each Save writes a newly salted hash. Keys not listed here are not written.
void TSysOption::Save() const {
    // A plain value (legacy file or the built-in default) is never written back as it stands.
    TIniUpdate(FileName)
        .WriteString(SysSection, "Password",
                     IsHashForm(Password) ? Password : HashPassword(Password, PasswordHashIterations))
        .WriteInteger(SysSection, "DoorlockPortNo", DoorlockPortNo)
        .WriteInteger(SysSection, "PolicePortNo", PolicePortNo)
        .WriteInteger(SysSection, "MemberPortNo", MemberPortNo)
        .WriteInteger(SysSection, "ScanPortNo", ScanPortNo)
        .WriteInteger(DoorlockSection, "DelayMinutes", DelayMinutes)
        .WriteInteger(DoorlockSection, "DelayMinutes2", DelayMinutes2)
        .WriteBool(DoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb)
        .WriteBool(DoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord)
        .Save();
}

bool TSysOption::VerifyPassword(const std::string& candidate) const {
    if (IsHashForm(Password))
        return VerifyHash(Password, candidate);
    // The size check comes first because ConstantTimeEqual is given Password.size() bytes to
    // compare from both strings. A shorter candidate would otherwise be read past its end.
    return candidate.size() == Password.size() &&
           ConstantTimeEqual(candidate.data(), Password.data(), Password.size());
}

void TSysOption::SetPassword(const std::string& password) {
    // After this, Password is in hash form: Save writes it unchanged, and VerifyPassword takes the
    // VerifyHash route. Throws like HashPassword.
    Password = HashPassword(password, PasswordHashIterations);
}

} // namespace core
