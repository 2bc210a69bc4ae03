#pragma once
// Personal data as the log keeps it with [SysOption] MaskPersonalData: the one place that knows which
// values are personal and how much of each stays readable. Works on code page 936 characters (one or
// two bytes), so a Chinese character is never cut in half.
#include <string>
#include <string_view>

namespace core {

enum class TPersonalField { IdNumber, Name, Address, Birthday };

/// ID numbers keep their first 6 and last 4 characters with one "*" per hidden character; names keep
/// their first character, addresses and birthdays their first 6, followed by one "*". A value with no
/// more characters than would be kept is hidden whole (all "*" for an ID number, one "*" otherwise);
/// the empty value stays empty.
std::string MaskPersonalValue(TPersonalField field, std::string_view value);

/// XML text (a request or reply as logged) with the text of every IdCardNo, Name, GuestName, Address
/// and Birthday element masked as above (names matched in any letter case). A reference such as
/// "&amp;" counts as one character; content holding markup, or an element left open, becomes one "*".
/// Everything else is copied as it stands.
std::string MaskPersonalElements(std::string_view xml);

} // namespace core
