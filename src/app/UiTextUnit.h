#pragma once
// Program text (code page 936) to and from the toolkit's strings.
#include <QString>

#include <string>

namespace app {

QString FromAnsi(const std::string& text);
std::string ToAnsi(const QString& text);
QString FromUtf16(const std::u16string& text);

} // namespace app
