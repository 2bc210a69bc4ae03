#pragma once
// The daily log: one entry per Write, "yyyy-mm-dd hh:nn:ss " + message + CR LF, in code page 936.
#include <mutex>
#include <string>
#include <string_view>

namespace core {

class TLogFile {
public:
    explicit TLogFile(std::string fileName) : FileName(std::move(fileName)) {}

    /// Appends one entry in a single write; opens and closes the file each time. Never fails:
    /// an entry that cannot be written is dropped. Concurrent calls are serialised.
    void Write(std::string_view message);

    const std::string FileName;

private:
    std::mutex Lock;
};

/// The log path for a start day: directory (with its trailing separator) + "yyyymmdd.LOG".
std::string DailyLogFileName(const std::string& directory);

} // namespace core
