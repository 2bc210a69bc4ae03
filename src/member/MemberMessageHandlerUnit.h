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

class TMemberMessageHandler : public core::TMessageHandler {
public:
    /// `Memo` is the main window's memo; it is never used.
    explicit TMemberMessageHandler(void* Memo) : Memo(Memo) {}

    void HandleMessage(core::TConnection& Thread, const std::u16string& Request) override;

    /// Writes the card from children 2 to 5 (and the card type of child 6); fails before calling the
    /// device when the root has fewer than five children. False when no device is installed.
    bool WriteMemberCard(const core::TXmlNode& root);
    /// ReadCard of the installed device; false without calling anything when there is none.
    bool ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                        std::string& GuestName, std::string& Score, std::int32_t CardType);
    void SendResponse(core::TConnection& Thread, const TResponse& response);

    void* const Memo;
};

} // namespace member
