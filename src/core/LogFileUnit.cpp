/*
 * Writes the daily log's stamped entries and deletes daily logs that have passed the keep period.
 * Write stamps the message with Clock, then under Lock runs DeleteOldLogs on the first entry of a
 * new day and hands the text to AppendEntry, which opens, appends and closes the file each time.
 * ApplyOptions sets the keep period and masking and deletes old logs at once. CleanedDay, kept
 * under Lock, records the day of the last clean-up, so the folder scan runs at most once per day
 * of entries.
 */
#include "core/LogFileUnit.h"

#include "core/OwnerOnlyFileUnit.h"
#include "core/PersonalDataUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace core {

namespace {

std::string Entry(std::string_view message, TDateTime now) {
    std::string entry = FormatDateTime("yyyy-mm-dd hh:nn:ss", now);
    // The stamp is already in entry, so this reserves room for the blank, the message and CR LF,
    // and the appends below do not reallocate.
    entry.reserve(entry.size() + message.size() + 3);
    entry += ' ';
    entry += message;
    entry += "\r\n";
    return entry;
}

/// The day a daily log's name stands for: exactly eight digits of a valid date and ".LOG".
std::optional<TDateTime> DailyLogDay(std::string_view name) {
    // Twelve bytes: eight digits and the suffix. The suffix compare counts letter case, so a name
    // ending in lower-case ".log" is never a daily log.
    if (name.size() != 12 || name.substr(8) != ".LOG")
        return std::nullopt;
    int number[3] = {};
    for (std::size_t i = 0; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        // Digits 0-3 build the year, 4-5 the month and 6-7 the day. For example, digits '1','2' at
        // positions 4 and 5 give month 12.
        int& part = number[i < 4 ? 0 : i < 6 ? 1 : 2];
        part = part * 10 + (name[i] - '0');
    }
    TDateTimeParts parts;
    parts.Year = number[0];
    parts.Month = number[1];
    parts.Day = number[2];
    // A date that EncodeDateTime refuses with invalid_argument gives no day, so that file is never
    // deleted.
    try {
        return EncodeDateTime(parts);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

} // namespace

void TLogFile::AppendEntry(const std::string& entry) {
    // The file is opened again for each entry, so a log removed meanwhile is created again. When
    // the open fails, the entry is dropped.
    int fd = OpenOwnerOnly(FileName, O_WRONLY | O_APPEND);
    if (fd < 0)
        return;
#ifdef _WIN32
    const long long size = _lseeki64(fd, 0, SEEK_END);
#else
    const off_t size = ::lseek(fd, 0, SEEK_END);
#endif
    // size, read before the write, is the length to cut back to. When the seek failed (negative),
    // nothing is cut.
    if (!WriteAll(fd, entry) && size >= 0) {
        // Part of the entry may be in (a full disk): cut it off, or the next entry would run into it.
#ifdef _WIN32
        std::ignore = _chsize_s(fd, size);
#else
        std::ignore = ::ftruncate(fd, size);
#endif
    }
    CloseFile(fd);
}

void TLogFile::ApplyOptions(const TSysOption& options) {
    // MaskPersonalData is atomic and LoggedXml reads it without Lock, so it is stored before the
    // lock is taken.
    MaskPersonalData = options.MaskPersonalData;
    const TDateTime now = Clock();
    std::lock_guard guard(Lock);
    // A negative LogKeepDays counts as 0, which turns the clean-up off both here and in Write.
    KeepDays = std::max(options.LogKeepDays, 0);
    if (KeepDays > 0)
        DeleteOldLogs(now);
}

void TLogFile::Write(std::string_view message) {
    const TDateTime now = Clock();
    const std::string entry = Entry(message, now);
    std::lock_guard guard(Lock);
    // trunc(now) is the day number of the stamp. CleanedDay starts at -1, so the first Write also
    // scans unless ApplyOptions already did so that day.
    if (KeepDays > 0 && std::trunc(now) != CleanedDay)
        DeleteOldLogs(now);
    AppendEntry(entry);
}

std::string TLogFile::LoggedXml(std::string_view xml) const {
    return MaskPersonalData ? MaskPersonalElements(xml) : std::string(xml);
}

void TLogFile::DeleteOldLogs(TDateTime now) {
    namespace fs = std::filesystem;
    // CleanedDay is set before the scan, so when the folder cannot be read the scan is not retried
    // on every entry of the same day.
    CleanedDay = std::trunc(now);
    const fs::path own(FileName);
    // A bare file name means the current folder.
    const fs::path folder = own.has_parent_path() ? own.parent_path() : fs::path(".");
    std::vector<fs::path> old;
    std::error_code error;
    // An error opening the folder or advancing through it ends the scan with the names found so
    // far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const fs::path name = it->path().filename();
        // The file being written is never deleted, however long the run has lasted.
        if (!fs::is_regular_file(it->symlink_status(typeError)) || name == own.filename())
            continue;
        const std::optional<TDateTime> day = DailyLogDay(name.string());
        // Both are whole day numbers. With KeepDays 7, a log 8 days older than today is deleted
        // and one 7 days older stays.
        if (day && CleanedDay - *day > KeepDays)
            old.push_back(name);
    }
    // Names are yyyymmdd, so sorting them deletes and logs the oldest first.
    std::sort(old.begin(), old.end());
    for (const fs::path& name : old) {
        std::error_code removeError;
        // Each removal, or its failure with the system's message, becomes an entry of the current
        // log. The entry goes through AppendEntry because Lock is already held.
        if (fs::remove(folder / name, removeError))
            AppendEntry(Entry(Ansi(u"删除旧日志: ") + name.string(), now));
        else
            AppendEntry(
                Entry(Ansi(u"删除旧日志失败: ") + name.string() + " (" + removeError.message() + ")", now));
    }
}

// Uses Now rather than a TLogFile's Clock. Nothing is added between directory and the name, so
// directory must end with its separator.
std::string DailyLogFileName(const std::string& directory) {
    return directory + FormatDateTime("yyyymmdd", Now()) + ".LOG";
}

} // namespace core
