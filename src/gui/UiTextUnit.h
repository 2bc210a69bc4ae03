#pragma once
// Program text (code page 936) to and from the toolkit's strings.
#include <QString>

#include <string>
#include <string_view>

namespace gui {

QString FromAnsi(const std::string& text);
std::string ToAnsi(const QString& text);
QString FromUtf16(std::u16string_view text);

} // namespace gui
