#pragma once
// The daily log: one entry per Write, "yyyy-mm-dd hh:nn:ss " + message + CR LF, in code page 936.
#include "core/DateTimeUnit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace core {

class TSysOption;

class TLogFile {
public:
    explicit TLogFile(std::string fileName) : FileName(std::move(fileName)) {}

    /// Takes LogKeepDays and MaskPersonalData from the options, then (LogKeepDays above 0) deletes the
    /// old daily logs at once. Called at start-up, before the log is shared.
    void ApplyOptions(const TSysOption& options);

    /// Appends one entry in a single write; opens and closes the file each time. Never fails:
    /// an entry that cannot be written is dropped, and one written in part is cut off again, so the
    /// file never holds a torn entry. Concurrent calls are serialised. With LogKeepDays, the first
    /// entry of each new day first deletes the daily logs that have grown too old.
    void Write(std::string_view message);

    /// A request's or reply's XML text as entries hold it: with MaskPersonalData, the personal elements
    /// masked (core/PersonalDataUnit); otherwise as it stands.
    std::string LoggedXml(std::string_view xml) const;

    const std::string FileName;
    /// The clock of the entries' stamps and of the daily clean-up; tests set their own before use.
    std::function<TDateTime()> Clock = Now;

private:
    /// Deletes, and logs deleting, every other file of this log's folder named "yyyymmdd.LOG" whose day
    /// lies more than KeepDays before `now`'s. Under Lock.
    void DeleteOldLogs(TDateTime now);
    /// Appends a stamped entry in one write, or nothing of it. Under Lock.
    void AppendEntry(const std::string& entry);

    std::mutex Lock;
    std::int32_t KeepDays = 0;
    /// The day DeleteOldLogs last ran; the clean-up runs again on the first entry of another day.
    TDateTime CleanedDay = -1;
    std::atomic<bool> MaskPersonalData{false};
};

/// The log path for a start day: directory (with its trailing separator) + "yyyymmdd.LOG".
std::string DailyLogFileName(const std::string& directory);

} // namespace core
