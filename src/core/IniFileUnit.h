#pragma once
// Option.ini reading and writing with the rules of Windows profile files: names without regard to
// letter case, blanks and one pair of quotation marks taken off values, at most 2047 characters read,
// writes that change keys in place and leave every other line alone.
//
// Texts are in code page 936, as the rest of the program holds them. A file that starts with a UTF-8
// byte-order mark, or is UTF-16 (either byte order) with one, is read in its encoding and converted; a
// write puts the file back in code page 936 without a mark. Only regular files are read: a folder, a
// FIFO or a device is never opened.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

/// What a read found where the file should be.
enum class TIniFileState {
    Missing,    // nothing of that name
    Read,       // a regular file, read whole
    NotRegular, // a folder, FIFO, device...: left unopened
    Unreadable, // there, but opening or reading it failed
};

class TIniFile {
public:
    static constexpr std::size_t MaxValueLength = 2047;

    /// A reader that reads the file anew at every Read… call.
    explicit TIniFile(std::string fileName) : FileName(std::move(fileName)) {}

    /// A reader of the file as it is now: the file is read once here, in one pass, and every Read…
    /// answers from that copy (for callers that read many keys at once). Writes still go to the file.
    static TIniFile Snapshot(std::string fileName);

    /// The value of the key, or nothing when the file, section or key is missing.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    /// Decimal, "$" or "0x" hexadecimal; anything else gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    /// An integer: non-zero is true; anything else gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    /// What reading the file found, and whether it has a section of that name.
    TIniFileState State() const;
    bool HasSection(std::string_view section) const;
    /// For Unreadable: the reason, from the system.
    std::string FailureReason() const;

    /// One key written as a TIniUpdate of its own: one replacement of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const;
    void WriteBool(std::string_view section, std::string_view key, bool value) const;

    const std::string FileName;

private:
    struct TContent;
    std::shared_ptr<const TContent> Read() const;
    /// What a snapshot answers from; null for a reader that reads at every call.
    std::shared_ptr<const TContent> Content;
};

/// Changes to an INI file gathered in memory and written in one go.
class TIniUpdate {
public:
    explicit TIniUpdate(std::string fileName) : FileName(std::move(fileName)) {}

    TIniUpdate& WriteString(std::string_view section, std::string_view key, std::string_view value);
    TIniUpdate& WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    TIniUpdate& WriteBool(std::string_view section, std::string_view key, bool value);

    /// Reads the file as it is now and makes each change where the in-place rules put it: the key's
    /// line replaced where it stands, a new key after the last line of its section, a new section at the
    /// end. Then replaces the file in one step: the new text goes to a temporary file in the same folder
    /// (mode 0600), flushed to the disk, and is renamed over the file, so that a crash leaves either the
    /// old file or the new one. Saves of one process take turns. Throws std::runtime_error("Unable to
    /// write to <path>") when the file cannot be read or replaced (also when it is read-only or no
    /// regular file); the file is then as it was.
    void Save() const;

    const std::string FileName;

private:
    struct TChange {
        std::string Section, Key, Value;
    };
    std::vector<TChange> Changes;
};

} // namespace core
