#pragma once
#include <cstdint>
#include <string_view>

namespace core {

/// The value of `c` as a digit of `base` (10 or 16, either letter case), or -1.
int DigitValue(char c, unsigned base);

/// Reads a 32-bit signed integer: optional leading blanks, an optional sign, then decimal digits or
/// hexadecimal digits after "$", "0x" or "0X" (and after a bare "x"/"X" when `bareXPrefix`), nothing
/// after the digits, within the signed 32-bit range. False (value untouched) for anything else.
bool TryStrToInt(std::string_view text, std::int32_t& value, bool bareXPrefix = false);

} // namespace core
