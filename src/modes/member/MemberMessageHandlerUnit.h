#pragma once
// Member card requests: "WriteMemberCard" and "ReadMemberCard", operands by position, one
// <DoorResponse> reply.
#include "core/MessageHandlerUnit.h"
#include "core/XmlDocumentUnit.h"

#include <cstdint>
#include <string>

namespace member {

/// The member unit's reply record; every field starts empty.
class TResponse {
public:
    std::string RequestID; ///< never filled
    std::string ResultCode;
    std::string ResultMessage;
    std::string CardNo;
    std::string Password;
    std::string ExpireDate;
    std::string GuestName;
    std::string Score;
};

/// The reply text: <DoorResponse> with RequestID, ResultCode, ResultMessage, CardNo, ExpireDate,
/// GuestName, Score and Password, field values escaped.
std::string ResponseToXml(const TResponse& response);

class TBaseMember;

class TMemberMessageHandler : public core::TMessageHandler {
public:
    /// `Device` may be null: every operation then fails without calling anything.
    TMemberMessageHandler(core::TLogFile& Log, TBaseMember* Device);

    core::TReply HandleMessage(const std::string& Request) override;

private:
    /// Writes the card from children 2 to 5 (and the card type of child 6); fails before calling the
    /// device when the root has fewer than five children.
    core::TReply WriteMemberCard(const core::TXmlNode& root) const;
    /// Reads the card with the flag of child 2 (an integer, 1 sets it) and the card type of child 3.
    core::TReply ReadMemberCard(const core::TXmlNode& root) const;

    core::TLogFile& Log;
    TBaseMember* const Device;
    core::TDispatcher Dispatcher;
};

} // namespace member
