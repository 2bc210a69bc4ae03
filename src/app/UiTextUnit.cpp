/*
 * Converts between the toolkit's strings and program text by going through UTF-16, with core's
 * code page functions handling the ANSI side.
 */
#include "app/UiTextUnit.h"

#include "core/TextCodecUnit.h"

namespace app {

QString FromUtf16(const std::u16string& text) { return QString::fromStdU16String(text); }

QString FromAnsi(const std::string& text) { return FromUtf16(core::AnsiToUtf16(text)); }

std::string ToAnsi(const QString& text) { return core::Utf16ToAnsi(text.toStdU16String()); }

} // namespace app
