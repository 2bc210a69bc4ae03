#pragma once
// Date-times are days since 1899-12-30 00:00 local time, the fraction being the time of day.
#include <string>
#include <string_view>

namespace core {

using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

/// The process-wide date and time formats; every conversion between date-times and text uses them.
struct TFormatSettings {
    std::string ShortDateFormat = "yyyy-MM-dd";
    std::string LongDateFormat = "yyyy-MM-dd";
    std::string ShortTimeFormat = "hh:mm:ss";
    std::string LongTimeFormat = "hh:mm:ss";
    char DateSeparator = '-';
    char TimeSeparator = ':';
};

/// Read by any thread; written only by SetProcessFormats before the listener starts.
const TFormatSettings& FormatSettings();
/// Sets the formats the server runs with: "yyyy-MM-dd", "hh:mm:ss", "-" and ":", hours 00-23.
void SetProcessFormats();

/// The local clock, read afresh at every call.
TDateTime Now();
/// Throws std::invalid_argument for a date or time that does not exist.
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

/// Formats with the tokens yyyy, yy, mm/MM (month; minutes right after an hour), dd, hh, nn, ss, zzz,
/// in any letter case; other characters are copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
/// The process-wide short date format, a blank and the long time format.
std::string DateTimeToStr(TDateTime value);

/// Parses "date[ time]" with the process-wide separators, date as year, month, day: year of 4 digits,
/// month and day of 1-2; time as hours and minutes of 1-2 digits, optional seconds of 1-2 digits and
/// optional ".zzz" milliseconds; blanks around the text are ignored. Throws std::invalid_argument
/// ("'text' is not a valid date and time") for anything else.
TDateTime StrToDateTime(std::string_view text);

} // namespace core
