#include "core/IniFileUnit.h"

#include "core/IntegerTextUnit.h"
#include "core/OwnerOnlyFileUnit.h"
#include "core/TextCodecUnit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace core {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/// Names compare without regard to letter case: this is the form they are kept and looked up in.
std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// One line of a text: [Begin, End) without the line end; Next is where the following line starts.
struct TLine {
    std::size_t Begin = 0, End = 0, Next = 0;
};

TLine LineAt(std::string_view text, std::size_t begin) {
    std::size_t end = text.find('\n', begin);
    TLine line{begin, end == std::string_view::npos ? text.size() : end, 0};
    line.Next = end == std::string_view::npos ? text.size() : end + 1;
    if (line.End > begin && text[line.End - 1] == '\r')
        --line.End;
    return line;
}

std::string_view LineText(std::string_view text, const TLine& line) {
    return text.substr(line.Begin, line.End - line.Begin);
}

/// "[name]" gives name; any other line gives nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    std::size_t close = line.find(']');
    return Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

/// "key=value" gives key; any other line gives nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string_view key = Trim(line.substr(0, eq));
    if (!key.empty() && key.front() == ';')
        return std::nullopt;
    return key;
}

/// The value of a "key=value" line as a read gives it.
std::string_view ValueOf(std::string_view line) {
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    if (std::size_t nul = value.find('\0'); nul != std::string_view::npos)
        value = Trim(value.substr(0, nul));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.size() > TIniFile::MaxValueLength)
        value = value.substr(0, TIniFile::MaxValueLength);
    return value;
}

/// A file's bytes as the program's text. Windows editors save with a byte-order mark: UTF-8 is
/// converted (kept as it is when it is no valid UTF-8 after all), UTF-16 in either byte order too;
/// without a mark the bytes are code page 936 already.
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF", Utf16LittleMark = "\xFF\xFE", Utf16BigMark = "\xFE\xFF";

bool StartsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

std::string Decoded(std::string bytes) {
    if (StartsWith(bytes, Utf8Mark)) {
        std::string_view utf8 = std::string_view(bytes).substr(Utf8Mark.size());
        std::string text = Utf8ToAnsi(utf8);
        return text.empty() ? std::string(utf8) : text;
    }
    const bool little = StartsWith(bytes, Utf16LittleMark), big = StartsWith(bytes, Utf16BigMark);
    if (!little && !big)
        return bytes;
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 + 2 * i]);
        const auto second = static_cast<unsigned char>(bytes[3 + 2 * i]);
        units[i] = static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
    }
    return Utf16ToAnsi(units);
}

struct TFileText {
    TIniFileState State = TIniFileState::Missing;
    int Error = 0;    // errno of Unreadable
    std::string Text; // of Read, decoded
};

/// Reads a regular file whole; anything else is left unopened, so that a FIFO never blocks.
TFileText ReadFileText(const std::string& path) {
    TFileText result;
    auto fail = [&](TIniFileState state, int error) {
        result.State = state;
        result.Error = error;
        result.Text.clear();
        return result;
    };
#ifdef _WIN32
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) != 0)
        return fail(errno == ENOENT ? TIniFileState::Missing : TIniFileState::Unreadable, errno);
    if ((status.st_mode & _S_IFMT) != _S_IFREG)
        return fail(TIniFileState::NotRegular, 0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(TIniFileState::Unreadable, errno);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        return fail(TIniFileState::Unreadable, EIO);
#else
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? TIniFileState::Missing : TIniFileState::Unreadable,
                    errno);
    if (!S_ISREG(status.st_mode))
        return fail(TIniFileState::NotRegular, 0);
    // Non-blocking, and checked again once open: something swapped in meanwhile is not waited for.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(TIniFileState::Unreadable, errno);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(TIniFileState::NotRegular, 0);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return fail(TIniFileState::Unreadable, error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
#endif
    result.State = TIniFileState::Read;
    result.Text = Decoded(std::move(bytes));
    return result;
}

/// Where a key stands in a text.
struct TKeyPlace {
    bool SectionFound = false;
    bool KeyFound = false;
    TLine Key;         // the key's line
    TLine InsertAfter; // the section's last non-blank line, where a new key of it goes
};

TKeyPlace FindKey(std::string_view text, std::string_view section, std::string_view key) {
    TKeyPlace place;
    bool inSection = false;
    const std::string wantedSection = Folded(section), wantedKey = Folded(key);
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.Next;
        const std::string_view content = LineText(text, line);
        if (auto name = SectionName(content)) {
            if (place.SectionFound)
                break; // only the first section of that name counts
            inSection = Folded(*name) == wantedSection;
            if (inSection) {
                place.SectionFound = true;
                place.InsertAfter = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(content).empty())
            place.InsertAfter = line;
        if (auto name = KeyName(content); name && Folded(*name) == wantedKey) {
            place.KeyFound = true;
            place.Key = line;
            return place;
        }
    }
    return place;
}

void Change(std::string& text, const char* eol, std::string_view section, std::string_view key,
            std::string_view value) {
    const TKeyPlace place = FindKey(text, section, key);
    const std::string entry = std::string(key) + "=" + std::string(value);
    if (place.KeyFound) {
        text.replace(place.Key.Begin, place.Key.End - place.Key.Begin, entry);
    } else if (place.SectionFound) {
        // After the line end of the line we insert after; a last line without one (a lone CR is none)
        // gets one.
        if (place.InsertAfter.Next == text.size() && (text.empty() || text.back() != '\n'))
            text += eol + entry + eol;
        else
            text.insert(place.InsertAfter.Next, entry + eol);
    } else {
        if (!text.empty() && text.back() != '\n')
            text += eol;
        text += "[" + std::string(section) + "]" + eol + entry + eol;
    }
}

} // namespace

struct TIniFile::TContent {
    TIniFileState State = TIniFileState::Missing;
    int Error = 0;
    /// Folded section name -> folded key name -> value: the first section of a name, the first key of a
    /// name in it, as the profile rules read them.
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> Sections;
};

std::shared_ptr<const TIniFile::TContent> TIniFile::Read() const {
    if (Content)
        return Content;
    TFileText file = ReadFileText(FileName);
    auto content = std::make_shared<TContent>();
    content->State = file.State;
    content->Error = file.Error;
    std::map<std::string, std::string, std::less<>>* section = nullptr;
    const std::string_view text = file.Text;
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.Next;
        const std::string_view body = LineText(text, line);
        if (auto name = SectionName(body)) {
            auto [place, added] = content->Sections.try_emplace(Folded(*name));
            section = added ? &place->second : nullptr; // only the first section of a name counts
        } else if (section) {
            if (auto key = KeyName(body))
                section->try_emplace(Folded(*key), ValueOf(body));
        }
    }
    return content;
}

TIniFile TIniFile::Snapshot(std::string fileName) {
    TIniFile ini(std::move(fileName));
    ini.Content = ini.Read();
    return ini;
}

std::optional<std::string> TIniFile::ReadValue(std::string_view section, std::string_view key) const {
    const std::shared_ptr<const TContent> content = Read();
    auto found = content->Sections.find(Folded(section));
    if (found == content->Sections.end())
        return std::nullopt;
    auto value = found->second.find(Folded(key));
    if (value == found->second.end())
        return std::nullopt;
    return value->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::optional<std::string> value = ReadValue(section, key);
    return value ? *value : std::string(defaultValue);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
    std::optional<std::string> text = ReadValue(section, key);
    std::int32_t value = defaultValue;
    if (!text || !TryStrToInt(*text, value))
        return defaultValue;
    return value;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

TIniFileState TIniFile::State() const {
    return Read()->State;
}

bool TIniFile::HasSection(std::string_view section) const {
    const std::shared_ptr<const TContent> content = Read();
    return content->Sections.find(Folded(section)) != content->Sections.end();
}

std::string TIniFile::FailureReason() const {
    const int error = Read()->Error;
    return error ? std::strerror(error) : "";
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    TIniUpdate(FileName).WriteString(section, key, value).Save();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
}

TIniUpdate& TIniUpdate::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Changes.push_back({std::string(section), std::string(key), std::string(value)});
    return *this;
}

TIniUpdate& TIniUpdate::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

TIniUpdate& TIniUpdate::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

void TIniUpdate::Save() const {
    // Two saves of this process at once would each keep only their own changes.
    static std::mutex turn;
    std::lock_guard guard(turn);
    TFileText file = ReadFileText(FileName);
    bool ok = file.State == TIniFileState::Read || file.State == TIniFileState::Missing;
    if (ok) {
        std::string& text = file.Text;
        const char* eol = file.State == TIniFileState::Missing || text.find("\r\n") != std::string::npos ||
                                  text.find('\n') == std::string::npos
                              ? "\r\n"
                              : "\n";
        for (const TChange& change : Changes)
            Change(text, eol, change.Section, change.Key, change.Value);
        // Text that begins like a byte-order mark would be read back in another encoding.
        if (StartsWith(text, Utf8Mark) || StartsWith(text, Utf16LittleMark) || StartsWith(text, Utf16BigMark))
            text.insert(0, eol);
        ok = ReplaceAtomically(FileName, text);
    }
    if (!ok)
        throw std::runtime_error("Unable to write to " + FileName);
}

} // namespace core
