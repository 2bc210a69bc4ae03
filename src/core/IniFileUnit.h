#pragma once
// Option.ini reading and writing with the rules of Windows profile files: names without regard to
// letter case, blanks and one pair of quotation marks taken off values, at most 2047 characters read,
// writes that change one key in place and leave every other line alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

class TIniFile {
public:
    static constexpr std::size_t MaxValueLength = 2047;

    explicit TIniFile(std::string fileName) : FileName(std::move(fileName)) {}

    /// A reader of the file as it is now: the file is read once here, and every Read… answers from
    /// that copy (for callers that read many keys at once). Writes still go to the file.
    static TIniFile Snapshot(std::string fileName);

    /// The value of the key, or nothing when the file, section or key is missing.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    /// Decimal, "$" or "0x" hexadecimal; anything else gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    /// An integer: non-zero is true; anything else gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    /// Replaces the key where it stands, adds it to its section, or adds the section at the end;
    /// creates the file. Throws std::runtime_error("Unable to write to <path>") when it cannot.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const;
    void WriteBool(std::string_view section, std::string_view key, bool value) const;

    const std::string FileName;

private:
    /// The content a snapshot answers from; nothing for a file read at every call.
    std::optional<std::optional<std::string>> Content;
};

} // namespace core
