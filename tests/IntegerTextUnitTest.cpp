/*
 * Table-driven checks of two integer text helpers. DigitValue maps one character to its value in
 * base 10 or 16, or -1 otherwise. TryStrToInt parses a whole string into a 32-bit signed value and
 * reports success by its result.
 */
#include "core/IntegerTextUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Letters count only in base 16, in either case. The characters next to the digit and letter
// ranges, such as '/', ':', '@' and '`', are rejected.
TEST(IntegerTextUnit, DigitValueReadsDecimalAndEitherCaseHexadecimal) {
    struct TCase {
        char Digit;
        unsigned Base;
        int Expected;
    };
    const TCase cases[] = {
        {'0', 10, 0},  {'9', 10, 9},  {'a', 10, -1}, {'A', 10, -1}, {'0', 16, 0},  {'9', 16, 9},
        {'a', 16, 10}, {'A', 16, 10}, {'f', 16, 15}, {'F', 16, 15}, {'g', 16, -1}, {'G', 16, -1},
        {'/', 16, -1}, {':', 16, -1}, {'@', 16, -1}, {'`', 16, -1}, {' ', 10, -1}, {'-', 10, -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(core::DigitValue(c.Digit, c.Base), c.Expected) << "'" << c.Digit << "' base " << c.Base;
}

// Accepted forms are: leading blanks, one optional sign, then decimal digits, or hexadecimal after
// $, 0x or 0X, with any number of leading zeros. A bare x or X prefix is read only when
// BareXPrefix is set, and the other prefixes still work then. The sign is applied before the range
// check, so -2147483648 and -0x80000000 fit.
TEST(IntegerTextUnit, TryStrToIntReadsDecimalAndHexadecimalWithinThe32BitRange) {
    struct TCase {
        std::string Text;
        bool BareXPrefix;
        std::int32_t Expected;
    };
    const TCase cases[] = {
        {"0", false, 0},
        {"-0", false, 0},
        {"7", false, 7},
        {"+42", false, 42},
        {"-42", false, -42},
        {"007", false, 7},
        {"   12", false, 12},
        {"2147483647", false, 2147483647},
        {"-2147483648", false, INT32_MIN},
        {"00000000002147483647", false, 2147483647},
        {"$7FFFFFFF", false, 2147483647},
        {"$ff", false, 255},
        {"0x1f", false, 31},
        {"0X1F", false, 31},
        {"0x00000010", false, 16},
        {"-$10", false, -16},
        {"-0x80000000", false, INT32_MIN},
        {" +0xA", false, 10},
        {"x1F", true, 31},
        {"X1f", true, 31},
        {"-x10", true, -16},
        {"0x10", true, 16},
        {"$10", true, 16},
        {"10", true, 10},
    };
    for (const TCase& c : cases) {
        // The value is seeded with one that no case expects, so a parse that reported success
        // without storing would show.
        std::int32_t value = 12345;
        EXPECT_TRUE(core::TryStrToInt(c.Text, value, c.BareXPrefix)) << "text: " << c.Text;
        EXPECT_EQ(value, c.Expected) << "text: " << c.Text;
    }
}

// These are refused: trailing or inner blanks, a doubled sign or a sign after a prefix, a prefix
// with no digits, letters without a prefix, a bare x when it is not enabled, and anything outside
// the 32-bit signed range. Hexadecimal obeys that range too, so 0x80000000 fails.
TEST(IntegerTextUnit, TryStrToIntRejectsAnythingElseLeavingTheValueUntouched) {
    struct TCase {
        std::string Text;
        bool BareXPrefix;
    };
    const TCase cases[] = {
        {"", false},          {"   ", false},        {"+", false},           {"-", false},
        {"$", false},         {"0x", false},         {"-0x", false},         {"x", true},
        {"-x", true},         {"x10", false},        {"12 ", false},         {"1 2", false},
        {"- 1", false},       {"+-1", false},        {"--1", false},         {"$-1", false},
        {"0x-1", false},      {"1.0", false},        {"1e3", false},         {"12abc", false},
        {"ff", false},        {"$1G", false},        {"0xx1", true},         {"00x10", false},
        {"$0x10", false},     {"2147483648", false}, {"-2147483649", false}, {"99999999999999999999", false},
        {"$80000000", false}, {"0x80000000", false}, {"0xFFFFFFFF", false},  {"-0x80000001", false},
        {"x80000000", true},  {"$100000000", false},
    };
    for (const TCase& c : cases) {
        std::int32_t value = 12345;
        // The unchanged 12345 shows that a failed parse never writes its output, not even partly.
        EXPECT_FALSE(core::TryStrToInt(c.Text, value, c.BareXPrefix)) << "text: " << c.Text;
        EXPECT_EQ(value, 12345) << "text: " << c.Text;
    }
}

} // namespace
