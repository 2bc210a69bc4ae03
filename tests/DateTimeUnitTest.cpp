/*
 * Tests TDateTime, a double that counts whole days from 1899-12-30 and holds the time of day as
 * its fraction. The tests cover conversion to and from TDateTimeParts with EncodeDateTime and
 * DecodeDateTime, the format tokens of FormatDateTime, DateTimeToStr, and parsing with
 * StrToDateTime. The fixture calls SetProcessFormats before each test, so every test sees the same
 * process formats. Stamp labels failures down to the millisecond, and Fields turns parts into a
 * tuple so a whole date compares in one expectation.
 */
#include "core/DateTimeUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

using core::TDateTime;
using core::TDateTimeParts;

// A day has 86,400,000 milliseconds, so this is one millisecond as a fraction of a day.
constexpr double OneMs = 1.0 / 86400000;

// Tuples compare member by member and print readably, so a mismatch shows every field at once.
auto Fields(const TDateTimeParts& p) {
    return std::make_tuple(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
}

std::string Stamp(TDateTime value) {
    return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

class DateTimeUnit : public ::testing::Test {
protected:
    void SetUp() override { core::SetProcessFormats(); }
};

// Worked example: 1899-12-31 is 1 and 1900-01-01 is 2, so 1900-03-01 is 2 + 31 + 28 = 61. Noon
// adds 0.5 and 18:00 adds 0.75.
TEST_F(DateTimeUnit, EncodesDaysSince18991230WithTimeOfDayAsFractionAndDecodesBack) {
    struct TCase {
        TDateTimeParts Parts;
        TDateTime Expected;
    };
    const TCase cases[] = {
        {{1899, 12, 30}, 0},
        {{1899, 12, 31}, 1},
        {{1900, 1, 1}, 2},
        {{1900, 3, 1}, 61}, // 1900 is not a leap year
        {{1970, 1, 1}, 25569},
        {{2000, 3, 1}, 36586}, // 2000 is
        {{2024, 1, 1, 12}, 45292.5},
        {{2024, 1, 1, 18}, 45292.75},
        // Before 1899-12-30 the value is negative and its fraction still counts the time of day.
        {{1899, 12, 29}, -1},
        {{1899, 12, 29, 6}, -1.25},
        {{1899, 12, 28, 18}, -2.75},
        {{1, 1, 1}, -693593},
        {{9999, 12, 31}, 2958465},
    };
    for (const TCase& c : cases) {
        const TDateTime value = core::EncodeDateTime(c.Parts);
        // Exact comparison of doubles is sound here because every expected value is a whole number
        // or a sum of halves and quarters.
        EXPECT_EQ(value, c.Expected) << Stamp(c.Expected);
        EXPECT_EQ(Fields(core::DecodeDateTime(value)), Fields(c.Parts)) << Stamp(c.Expected);
    }
}

// Walks all of about 3.65 million days and checks that each one decodes to midnight of the next
// day or the first of the next month or year, then encodes back to the same value. It stops at the
// first failure instead of reporting millions.
TEST_F(DateTimeUnit, EveryDayFromYear1ToYear9999FollowsThePreviousOneAndRoundTrips) {
    const TDateTime first = core::EncodeDateTime({1, 1, 1});
    const TDateTime last = core::EncodeDateTime({9999, 12, 31});
    TDateTimeParts previous = core::DecodeDateTime(first);
    for (TDateTime day = first + 1; day <= last; ++day) {
        const TDateTimeParts p = core::DecodeDateTime(day);
        const bool nextDay =
            p.Year == previous.Year && p.Month == previous.Month && p.Day == previous.Day + 1;
        // A rollover is only accepted from day 28 on, so a decode that jumped to the next month
        // from inside a month is caught.
        const bool nextMonth = p.Day == 1 && previous.Day >= 28 &&
                               ((p.Year == previous.Year && p.Month == previous.Month + 1) ||
                                (p.Year == previous.Year + 1 && p.Month == 1 && previous.Month == 12));
        if ((!nextDay && !nextMonth) || p.Hour != 0 || core::EncodeDateTime(p) != day) {
            ADD_FAILURE() << "day " << day << " decodes to " << Stamp(day) << " after " << Stamp(day - 1);
            return;
        }
        previous = p;
    }
    // The walk must end on 9999-12-31, which shows that it neither stopped early nor drifted.
    EXPECT_EQ(Fields(previous), Fields(TDateTimeParts{9999, 12, 31}));
}

// Each date pairs every second of the day with a millisecond value and must decode to exactly the
// parts it was encoded from. The dates include three that give negative values, 1899-12-30 at
// zero, and a leap day.
TEST_F(DateTimeUnit, EverySecondOfADayWithMillisecondsRoundTripsOnBothSidesOfZero) {
    const TDateTimeParts dates[] = {{1, 1, 1},      {1800, 6, 15}, {1899, 12, 29},
                                    {1899, 12, 30}, {2024, 2, 29}, {9999, 12, 31}};
    for (TDateTimeParts p : dates) {
        for (int second = 0; second < 86400; ++second) {
            p.Hour = second / 3600, p.Minute = second / 60 % 60, p.Second = second % 60;
            // Even seconds use 999, the value nearest the next second, where a rounding carry
            // would show first. Odd seconds spread the milliseconds, for example second 3 gives 21
            // and second 143 gives 1001 % 1000 = 1.
            p.Millisecond = second % 2 == 0 ? 999 : second * 7 % 1000;
            const TDateTimeParts back = core::DecodeDateTime(core::EncodeDateTime(p));
            if (Fields(back) != Fields(p)) {
                ADD_FAILURE() << Stamp(core::EncodeDateTime(p)) << " at second " << second << " of " << p.Year
                              << "-" << p.Month << "-" << p.Day;
                break;
            }
        }
    }
}

// Encoding throws std::invalid_argument for anything outside these ranges: Gregorian leap years
// (1600 and 2000 are leap years, 1900 and 2100 are not), each month's length, years 1 to 9999,
// hours 0 to 23, minutes and seconds 0 to 59, and milliseconds 0 to 999.
TEST_F(DateTimeUnit, EncodeRejectsDatesAndTimesThatDoNotExist) {
    struct TCase {
        TDateTimeParts Parts;
        bool Exists;
    };
    const TCase cases[] = {
        {{2024, 2, 29}, true},
        {{2000, 2, 29}, true},
        {{1600, 2, 29}, true},
        {{2023, 2, 29}, false},
        {{1900, 2, 29}, false},
        {{2100, 2, 29}, false},
        {{2024, 2, 30}, false},
        {{2024, 4, 31}, false},
        {{2024, 12, 31}, true},
        {{2024, 12, 32}, false},
        {{2024, 1, 0}, false},
        {{2024, 0, 1}, false},
        {{2024, 13, 1}, false},
        {{0, 12, 31}, false},
        {{10000, 1, 1}, false},
        {{2024, 1, 1, 23, 59, 59, 999}, true},
        {{2024, 1, 1, 24, 0, 0, 0}, false},
        {{2024, 1, 1, -1, 0, 0, 0}, false},
        {{2024, 1, 1, 0, 60, 0, 0}, false},
        {{2024, 1, 1, 0, -1, 0, 0}, false},
        {{2024, 1, 1, 0, 0, 60, 0}, false},
        {{2024, 1, 1, 0, 0, -1, 0}, false},
        {{2024, 1, 1, 0, 0, 0, 1000}, false},
        {{2024, 1, 1, 0, 0, 0, -1}, false},
    };
    for (const TCase& c : cases) {
        const auto& p = c.Parts;
        const std::string what = std::to_string(p.Year) + "-" + std::to_string(p.Month) + "-" +
                                 std::to_string(p.Day) + " " + std::to_string(p.Hour) + ":" +
                                 std::to_string(p.Minute) + ":" + std::to_string(p.Second) + "." +
                                 std::to_string(p.Millisecond);
        if (c.Exists)
            EXPECT_NO_THROW(core::EncodeDateTime(p)) << what;
        else
            EXPECT_THROW(core::EncodeDateTime(p), std::invalid_argument) << what;
    }
}

// Tokens match in any letter case, mixed case inside a token included. An mm after hh, even with
// other text between, is minutes and any other mm is the month, so in "hh:mm mm" only the first mm
// is minutes. Single letters are copied as text. yyyy pads the year to four digits, yy keeps its
// last two, and zzz pads to three.
TEST_F(DateTimeUnit, FormatsTokensInAnyLetterCaseAndCopiesEverythingElse) {
    const TDateTime sample = core::EncodeDateTime({2024, 3, 7, 9, 5, 4, 32});
    struct TCase {
        std::string Format;
        TDateTime Value;
        std::string Expected;
    };
    const TCase cases[] = {
        {"", sample, ""},
        {"yyyy-mm-dd", sample, "2024-03-07"},
        {"YYYY-MM-DD", sample, "2024-03-07"},
        {"yy.Mm.dD", sample, "24.03.07"},
        {"hh:nn:ss.zzz", sample, "09:05:04.032"},
        {"HH:NN:SS.ZZZ", sample, "09:05:04.032"},
        // mm is minutes right after an hour, even with other characters between, and the month otherwise.
        {"hh:mm:ss", sample, "09:05:04"},
        {"HH:MM", sample, "09:05"},
        {"yyyy-MM-dd hh:mm:ss", sample, "2024-03-07 09:05:04"},
        {"mm hh", sample, "03 09"},
        {"hh dd mm", sample, "09 07 03"},
        {"hh:mm mm", sample, "09:05 03"},
        {"yyyymmddhhnnss", sample, "20240307090504"},
        {"[y/m/d h:n:s z]", sample, "[y/m/d h:n:s z]"},
        {"yyyy yy", core::EncodeDateTime({5, 1, 2}), "0005 05"},
        {"yy", core::EncodeDateTime({1900, 1, 2}), "00"},
        {"zzz", core::EncodeDateTime({2024, 1, 1, 0, 0, 0, 5}), "005"},
        {"yyyy-mm-dd hh:nn:ss", core::EncodeDateTime({1899, 12, 28, 18, 30, 15}), "1899-12-28 18:30:15"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(core::FormatDateTime(c.Format, c.Value), c.Expected) << "format: " << c.Format;
}

// The date, one blank, then a 24-hour time without milliseconds. 21:05:04.999 shows as 21:05:04,
// so the milliseconds are dropped, not rounded up.
TEST_F(DateTimeUnit, DateTimeToStrWritesDateBlankAndTwentyFourHourTime) {
    EXPECT_EQ(core::DateTimeToStr(core::EncodeDateTime({2024, 3, 7, 21, 5, 4, 999})), "2024-03-07 21:05:04");
    EXPECT_EQ(core::DateTimeToStr(core::EncodeDateTime({2024, 3, 7})), "2024-03-07 00:00:00");
    EXPECT_EQ(core::DateTimeToStr(-1.25), "1899-12-29 06:00:00");
}

// Values round to the nearest millisecond. 0.4 ms below noon shows noon, 0.6 ms above shows .001,
// and 0.4 ms below a minute or an hour carries through the seconds and minutes instead of showing
// 60.
TEST_F(DateTimeUnit, RoundsToTheNearestMillisecondWithoutShowingSixtySecondsOrHour24) {
    const TDateTime day = core::EncodeDateTime({2024, 1, 1});
    struct TCase {
        TDateTime Value;
        std::string Expected;
    };
    const TCase cases[] = {
        {day + 1 - OneMs, "2024-01-01 23:59:59.999"},
        {core::EncodeDateTime({2024, 1, 1, 23, 59, 59, 999}), "2024-01-01 23:59:59.999"},
        {core::EncodeDateTime({1899, 12, 29, 23, 59, 59, 999}), "1899-12-29 23:59:59.999"},
        {core::EncodeDateTime({9999, 12, 31, 23, 59, 59, 999}), "9999-12-31 23:59:59.999"},
        {day + 0.5 - 0.4 * OneMs, "2024-01-01 12:00:00.000"},
        {day + 0.5 + 0.4 * OneMs, "2024-01-01 12:00:00.000"},
        {day + 0.5 + 0.6 * OneMs, "2024-01-01 12:00:00.001"},
        {day + 60000 * OneMs - 0.4 * OneMs, "2024-01-01 00:01:00.000"},
        {day + 11.0 / 24 - 0.4 * OneMs, "2024-01-01 11:00:00.000"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Stamp(c.Value), c.Expected);
    // The millisecond form shows 23:59:59.999 here, and this form drops the milliseconds without
    // moving to the next day.
    EXPECT_EQ(core::DateTimeToStr(day + 1 - OneMs), "2024-01-01 23:59:59");
    // 0.4 ms before midnight rounds up, yet the decoded hour must stay below 24; the next test
    // shows it moving into the next day instead.
    EXPECT_LT(core::DecodeDateTime(day + 1 - 0.4 * OneMs).Hour, 24);
}

// Half a millisecond or less below midnight is that midnight, not 23:59:59.999 of the day before.
TEST_F(DateTimeUnit, AValueJustBelowMidnightRoundsIntoTheNextDay) {
    const TDateTime day = core::EncodeDateTime({2024, 1, 1});
    // 0.4 ms is under half a millisecond, so the value belongs to the next midnight.
    EXPECT_EQ(Stamp(day + 1 - 0.4 * OneMs), "2024-01-02 00:00:00.000");
    // Before 1899-12-30 the time of day counts away from zero: -1.9999… is 1899-12-29 at almost 24:00.
    EXPECT_EQ(Stamp(-2 + 0.4 * OneMs), "1899-12-30 00:00:00.000");
    // 1/24 has no exact binary value, so twenty-four additions need not land exactly on the next
    // day, and rounding must still give midnight.
    TDateTime hourly = day;
    for (int hour = 0; hour < 24; ++hour)
        hourly += 1.0 / 24;
    EXPECT_EQ(core::DateTimeToStr(hourly), "2024-01-02 00:00:00");
}

// Accepts a four-digit year, a month and day of one or two digits, and an optional time as h:m,
// h:m:s or h:m:s.zzz, with blanks allowed around the whole text. The try block turns a throw into
// one failure that names the text, and the loop goes on to the next case.
TEST_F(DateTimeUnit, StrToDateTimeReadsDateWithOptionalTime) {
    struct TCase {
        std::string Text;
        TDateTimeParts Expected;
    };
    const TCase cases[] = {
        {"2024-03-07", {2024, 3, 7}},
        {"2024-3-7", {2024, 3, 7}},
        {"2024-12-31", {2024, 12, 31}},
        {"2024-03-07 09:05", {2024, 3, 7, 9, 5}},
        {"2024-03-07 9:5", {2024, 3, 7, 9, 5}},
        {"2024-03-07 09:05:04", {2024, 3, 7, 9, 5, 4}},
        {"2024-03-07 9:5:4", {2024, 3, 7, 9, 5, 4}},
        {"2024-03-07 09:05:04.032", {2024, 3, 7, 9, 5, 4, 32}},
        {"2024-02-29 23:59:59.999", {2024, 2, 29, 23, 59, 59, 999}},
        {"  2024-03-07 09:05:04  ", {2024, 3, 7, 9, 5, 4}},
        {" 2024-03-07 ", {2024, 3, 7}},
        {"1899-12-29 06:00", {1899, 12, 29, 6}},
        {"0001-01-01", {1, 1, 1}},
        {"9999-12-31 23:59:59", {9999, 12, 31, 23, 59, 59}},
    };
    for (const TCase& c : cases) {
        try {
            EXPECT_EQ(Fields(core::DecodeDateTime(core::StrToDateTime(c.Text))), Fields(c.Expected))
                << "text: " << c.Text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "text: " << c.Text << " threw " << e.what();
        }
    }
}

// Values without milliseconds survive the round trip exactly, including negative ones and both
// ends of the range.
TEST_F(DateTimeUnit, StrToDateTimeReadsBackWhatDateTimeToStrWrites) {
    for (TDateTime value : {0.0, -1.25, -693593.0, 45292.5, core::EncodeDateTime({2024, 2, 29, 23, 59, 59}),
                            core::EncodeDateTime({9999, 12, 31, 23, 59, 59})})
        EXPECT_EQ(core::StrToDateTime(core::DateTimeToStr(value)), value) << core::DateTimeToStr(value);
}

// Every refusal throws std::invalid_argument whose message quotes the text exactly as given,
// blanks included. Refused forms include a year not of four digits, three-digit fields, other
// separators, a sign, missing or trailing parts, impossible dates, an hour alone, a 'T' separator,
// milliseconds without seconds, and more than three millisecond digits.
TEST_F(DateTimeUnit, StrToDateTimeRejectsAnythingElseNamingTheText) {
    const std::string texts[] = {
        "",
        "   ",
        "24-03-07",
        "024-03-07",
        "02024-03-07",
        "2024-003-07",
        "2024-03-007",
        "2024/03/07",
        "2024 03 07",
        "+2024-03-07",
        "2024-03",
        "2024-03-",
        "2024-03-07x",
        "2024-13-01",
        "2024-00-10",
        "2024-03-00",
        "2023-02-29",
        "2024-04-31",
        "0000-01-01",
        "2024-03-07 12",
        "2024-03-07 12:",
        "2024-03-07 123:00",
        "2024-03-07 12:000",
        "2024-03-07 12.00",
        "2024-03-07T12:00",
        "2024-03-07 -1:00",
        "2024-03-07 24:00",
        "2024-03-07 12:60",
        "2024-03-07 12:00:60",
        "2024-03-07 12:00:",
        "2024-03-07 12:00:00.",
        "2024-03-07 12:00:00.1234",
        "2024-03-07 12:00.500",
        "2024-03-07 12:00:00 x",
    };
    // ADD_FAILURE runs only if the call returns. An exception of another type escapes and fails
    // the test.
    for (const std::string& text : texts) {
        try {
            core::StrToDateTime(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid date and time");
        }
    }
}

} // namespace
