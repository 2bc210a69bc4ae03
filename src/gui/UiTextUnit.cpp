/*
 * Converts between program text, UTF-16 views and QString.
 */
#include "gui/UiTextUnit.h"

#include "core/TextCodecUnit.h"

namespace gui {

QString FromUtf16(std::u16string_view text) {
    // The size is cast to qsizetype, the type QString's length argument takes.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString FromAnsi(const std::string& text) {
    return FromUtf16(core::AnsiToUtf16(text));
}

std::string ToAnsi(const QString& text) {
    return core::Utf16ToAnsi(text.toStdU16String());
}

} // namespace gui
