/*
 * Converts between date-times stored as fractional days since 1899-12-30 and calendar parts or
 * text. EncodeDateTime and DecodeDateTime go through day counts from 1970 and a millisecond time
 * of day. Now fills the parts from the local clock, FormatDateTime expands tokens from decoded
 * parts, and StrToDateTime parses text back through EncodeDateTime. Every text conversion reads
 * the shared ProcessFormats.
 */
#include "core/DateTimeUnit.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace core {

namespace {

// This starts with the TFormatSettings defaults, so FormatSettings returns those even before
// SetProcessFormats runs.
TFormatSettings ProcessFormats;

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year and January and
    // February belong to the year before. Traced for 1970-01-01: y = 1969, era = 4, yoe = 369, doy
    // = 306 and doe = 135080, giving 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// This is the inverse of DaysFromCivil. Adding 719468 moves day zero to 0000-03-01, so the same
// March-based eras apply.
void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// This is the number of days from 1899-12-30 to 1970-01-01, so 1970-01-01 00:00 encodes as
// 25569.0.
constexpr long long DaysFrom1899To1970 = 25569;

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12. EncodeDateTime checks the month before it calls this, relying on
    // the short-circuit of ||.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::string Pad(int value, int width) {
    std::string digits = std::to_string(value);
    return digits.size() < static_cast<std::size_t>(width) ? std::string(width - digits.size(), '0') + digits
                                                           : digits;
}

} // namespace

const TFormatSettings& FormatSettings() {
    return ProcessFormats;
}

void SetProcessFormats() {
    ProcessFormats = TFormatSettings{};
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0. The milliseconds come from the same clock
    // reading as the seconds, so the two agree.
    TDateTimeParts parts{
        local.tm_year + 1900, local.tm_mon + 1,           local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec,         static_cast<int>(ms % 1000)};
    return EncodeDateTime(parts);
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
        p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 ||
        p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
        throw std::invalid_argument("Invalid argument to date encode");
    // For example, 2024-01-01 12:00 gives 19723 + 25569 = 45292 days plus a time of 0.5, which is
    // 45292.5.
    double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) + DaysFrom1899To1970);
    double time = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.Millisecond) / 86400000.0;
    // Before 1899-12-30 the fraction still counts forwards from midnight, away from zero.
    return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    TDateTimeParts p;
    double whole = std::trunc(value);
    // fabs reads the fraction of a negative value as time after midnight, which mirrors the
    // encoding. For -1.25, whole is -1 and ms is 21600000, which is 06:00 on 1899-12-29.
    long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
    long long day = static_cast<long long>(whole);
    if (ms >= 86400000) {
        // Within half a millisecond of the next midnight: that midnight, not 23:59:59.999 of this day
        // (adding 1/24 twenty-four times lands just below a whole day).
        ms -= 86400000;
        ++day;
    }
    CivilFromDays(day - DaysFrom1899To1970, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.Millisecond = static_cast<int>(ms % 1000);
    return p;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    std::string out;
    // afterHour makes an "mm" right after "hh" mean minutes. Copied characters leave it set, so
    // "hh:mm" gives hours and minutes, while any other token clears it, so the "MM" after "yyyy"
    // is the month.
    bool afterHour = false;
    std::size_t i = 0;
    // Each format character is lowercased before it is compared with the lowercase token, so "MM",
    // "Mm" and "mm" all match.
    auto starts = [&](std::string_view token) {
        if (format.size() - i < token.size())
            return false;
        for (std::size_t k = 0; k < token.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(format[i + k])) != token[k])
                return false;
        return true;
    };
    while (i < format.size()) {
        // Longer tokens are tried first, so "yyyy" is never read as two "yy". "yy" gives the year
        // modulo 100, for example 24 for 2024.
        if (starts("yyyy")) {
            out += Pad(p.Year, 4), i += 4, afterHour = false;
        } else if (starts("yy")) {
            out += Pad(p.Year % 100, 2), i += 2, afterHour = false;
        } else if (starts("mm")) {
            out += Pad(afterHour ? p.Minute : p.Month, 2), i += 2, afterHour = false;
        } else if (starts("dd")) {
            out += Pad(p.Day, 2), i += 2, afterHour = false;
        } else if (starts("hh")) {
            out += Pad(p.Hour, 2), i += 2, afterHour = true;
        } else if (starts("nn")) {
            out += Pad(p.Minute, 2), i += 2, afterHour = false;
        } else if (starts("ss")) {
            out += Pad(p.Second, 2), i += 2, afterHour = false;
        } else if (starts("zzz")) {
            out += Pad(p.Millisecond, 3), i += 3, afterHour = false;
        } else {
            // Any other character is copied as it stands, including a single letter such as a lone
            // "m".
            out += format[i++];
        }
    }
    return out;
}

std::string DateTimeToStr(TDateTime value) {
    // With the default formats this is "yyyy-MM-dd hh:mm:ss", so 45292.5 becomes "2024-01-01
    // 12:00:00".
    return FormatDateTime(FormatSettings().ShortDateFormat + " " + FormatSettings().LongTimeFormat, value);
}

TDateTime StrToDateTime(std::string_view text) {
    const std::string original(text);
    auto fail = [&]() -> std::invalid_argument {
        return std::invalid_argument("'" + original + "' is not a valid date and time");
    };
    const TFormatSettings& settings = FormatSettings();
    std::size_t i = 0, n = text.size();
    // Only blanks are trimmed here; tabs and other whitespace are kept and then fail the parse.
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    // A number takes at most maxDigits digits and fails if another digit follows. So a year of
    // "12345" is refused rather than split.
    auto number = [&](int minDigits, int maxDigits) {
        int digits = 0, value = 0;
        while (i < n && digits < maxDigits && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits < minDigits || (i < n && std::isdigit(static_cast<unsigned char>(text[i]))))
            throw fail();
        return value;
    };
    auto expect = [&](char c) {
        if (i >= n || text[i] != c)
            throw fail();
        ++i;
    };
    TDateTimeParts p;
    p.Year = number(4, 4);
    expect(settings.DateSeparator);
    p.Month = number(1, 2);
    expect(settings.DateSeparator);
    p.Day = number(1, 2);
    // The time is optional, and a date on its own gives midnight because the parts default to
    // zero.
    if (i < n) {
        // At least one blank must separate the date from the time, and any further blanks are
        // skipped.
        expect(' ');
        while (i < n && text[i] == ' ')
            ++i;
        p.Hour = number(1, 2);
        expect(settings.TimeSeparator);
        p.Minute = number(1, 2);
        if (i < n && text[i] == settings.TimeSeparator) {
            ++i;
            p.Second = number(1, 2);
            if (i < n && text[i] == '.') {
                ++i;
                std::size_t start = i;
                int ms = number(1, 3);
                // The fraction is scaled to milliseconds, so ".5" gives 500 and ".05" gives 50.
                for (std::size_t digits = i - start; digits < 3; ++digits)
                    ms *= 10;
                p.Millisecond = ms;
            }
        }
    }
    if (i != n)
        throw fail();
    // A well-formed but impossible value, such as month 13 or February 30, is rethrown with the
    // same message as a syntax error.
    try {
        return EncodeDateTime(p);
    } catch (const std::invalid_argument&) {
        throw fail();
    }
}

} // namespace core
