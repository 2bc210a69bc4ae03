#include "core/IniFileUnit.h"

#include "core/IntegerTextUnit.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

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

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct TLine {
    std::size_t Begin = 0, End = 0; // [Begin, End) without the line end
};

std::vector<TLine> SplitLines(const std::string& text) {
    std::vector<TLine> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::size_t contentEnd = end > begin && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back({begin, contentEnd});
        begin = end + 1;
    }
    return lines;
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

bool ReadFile(const std::string& path, std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    content.clear();
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

/// Where a key stands: the index of its line, or where a new key of the section goes.
struct TKeyPlace {
    bool SectionFound = false;
    bool KeyFound = false;
    std::size_t Line = 0;        // the key's line
    std::size_t InsertAfter = 0; // last non-blank line of the section
};

TKeyPlace FindKey(const std::string& text, const std::vector<TLine>& lines, std::string_view section,
                  std::string_view key) {
    TKeyPlace place;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line(text.data() + lines[i].Begin, lines[i].End - lines[i].Begin);
        if (auto name = SectionName(line)) {
            if (place.SectionFound)
                break; // only the first section of that name counts
            inSection = SameName(*name, section);
            if (inSection) {
                place.SectionFound = true;
                place.InsertAfter = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(line).empty())
            place.InsertAfter = i;
        if (auto name = KeyName(line); name && SameName(*name, key)) {
            place.KeyFound = true;
            place.Line = i;
            return place;
        }
    }
    return place;
}

} // namespace

TIniFile TIniFile::Snapshot(std::string fileName) {
    TIniFile ini(std::move(fileName));
    std::string text;
    ini.Content = ReadFile(ini.FileName, text) ? std::optional<std::string>(std::move(text)) : std::nullopt;
    return ini;
}

std::optional<std::string> TIniFile::ReadValue(std::string_view section, std::string_view key) const {
    std::string text;
    if (Content) {
        if (!*Content)
            return std::nullopt;
        text = **Content;
    } else if (!ReadFile(FileName, text)) {
        return std::nullopt;
    }
    std::vector<TLine> lines = SplitLines(text);
    TKeyPlace place = FindKey(text, lines, section, key);
    if (!place.KeyFound)
        return std::nullopt;
    std::string_view line(text.data() + lines[place.Line].Begin,
                          lines[place.Line].End - lines[place.Line].Begin);
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    if (std::size_t nul = value.find('\0'); nul != std::string_view::npos)
        value = Trim(value.substr(0, nul));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.size() > MaxValueLength)
        value = value.substr(0, MaxValueLength);
    return std::string(value);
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

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    std::string text;
    bool exists = ReadFile(FileName, text);
    const char* eol =
        !exists || text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n"
                                                                                                  : "\n";
    std::vector<TLine> lines = SplitLines(text);
    TKeyPlace place = FindKey(text, lines, section, key);
    std::string entry = std::string(key) + "=" + std::string(value);

    std::string result;
    if (place.KeyFound) {
        result = text.substr(0, lines[place.Line].Begin) + entry + text.substr(lines[place.Line].End);
    } else if (place.SectionFound) {
        std::size_t at = lines[place.InsertAfter].End;
        // Keep the line end of the line we insert after; a last line without one gets one.
        std::size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string::npos)
            result = text + eol + entry + eol;
        else
            result = text.substr(0, lineEnd + 1) + entry + eol + text.substr(lineEnd + 1);
    } else {
        result = text;
        if (!result.empty() && result.back() != '\n')
            result += eol;
        result += "[" + std::string(section) + "]" + eol + entry + eol;
    }

    std::FILE* file = std::fopen(FileName.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(result.data(), 1, result.size(), file) == result.size();
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok)
        throw std::runtime_error("Unable to write to " + FileName);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace core
