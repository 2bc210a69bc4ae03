/*
 * Routes a parsed request to the operation registered for its root's type attribute, and writes
 * the entry of each incoming request.
 */
#include "core/MessageHandlerUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"

namespace core {

void LogRequest(TLogFile& log, const std::string& request) {
    log.Write(Ansi(u"收到消息: \r\n") + log.LoggedXml(request));
}

TDispatcher& TDispatcher::On(std::string type, TOperation operation) {
    // Registering the same type twice keeps the later operation.
    Operations.insert_or_assign(std::move(type), std::move(operation));
    return *this;
}

TDispatcher& TDispatcher::BeforeEach(std::function<void()> hook) {
    Before = std::move(hook);
    return *this;
}

TDispatcher& TDispatcher::AfterEach(std::function<void()> hook) {
    After = std::move(hook);
    return *this;
}

TReply TDispatcher::Dispatch(std::string_view request) const {
    TXmlDocument document;
    document.Parse(request);
    const TXmlNode* root = document.Root();
    if (!root)
        throw EXmlError("No root element found in xml");
    // Blanks are trimmed before the lookup, so " Open " finds "Open". The map compares with letter
    // case.
    const std::string type = Trim(root->Attribute("type"));
    if (Before)
        Before();
    TReply reply;
    // For an unknown type, reply stays empty (no reply), yet both hooks still run.
    if (auto found = Operations.find(type); found != Operations.end())
        reply = found->second(*root);
    // When the operation throws, the exception leaves here and After is skipped.
    if (After)
        After();
    return reply;
}

} // namespace core
