#include "core/MessageHandlerUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"

namespace core {

std::string LogRequest(const std::u16string& request) {
    std::string text = Utf16ToAnsi(request);
    Log(Ansi(u"收到消息: \r\n") + text);
    return text;
}

} // namespace core
