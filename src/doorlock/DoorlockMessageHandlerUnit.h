#pragma once
// Door lock requests: IssueCard, ReadCard and EraseCard on the card encoder, answered with one
// <DoorResponse>; the room start times and issue records go to the local store.
#include "core/DateTimeUnit.h"
#include "core/MessageHandlerUnit.h"
#include "core/XmlDocumentUnit.h"

#include <cstdint>
#include <string>

namespace doorlock {

/// The door lock reply record.
class TResponse {
public:
    /// Never filled by the door lock handler.
    std::string RequestID;
    /// "200" or "500".
    std::string ResultCode;
    std::string ResultMessage;
    std::int64_t CardNo = 0;
};

/// The reply text: RequestID, ResultCode, ResultMessage and CardNo (decimal) inside <DoorResponse>.
std::string ResponseToXml(const TResponse& Response);

/// t shifted by m whole minutes: (t × 1440 + m) ÷ 1440 in extended precision, rounded once to a double.
core::TDateTime AddMinutes(core::TDateTime t, std::int64_t m);

/// One guest card to write, with the times as the caller means them: CheckInTime is the card's start
/// when the local database is not used and the record's CheckInTime; CheckOutTime is the card's end.
struct TCardOrder {
    std::string RegisterId;
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomCode;
    std::string GuestName;
    core::TDateTime CheckInTime = 0;
    core::TDateTime CheckOutTime = 0;
    bool IsCopy = false;
};

/// Works out the card's start time (UseNativeDoorlockDb, DelayMinutes), writes the card on
/// DoorlockDevice (none: false), keeps the room's last start time and, with SaveDoorlockRecord, the
/// issue record. CardNo (preset to 0 by the caller) receives what WriteCard put there.
/// Shared by the card-issue request and the test window.
bool IssueGuestCard(const TCardOrder& Order, std::int64_t& CardNo);

class TDoorlockMessageHandler : public core::TMessageHandler {
public:
    /// `Memo` is the main window's memo, held and never used.
    explicit TDoorlockMessageHandler(void* Memo) : Memo(Memo) {}

    /// Parses the request, runs its operation and writes the reply. A request that is no XML, an
    /// IssueCard with a missing position or a date-time that does not parse throws: no reply.
    void HandleMessage(core::TConnection& Thread, const std::u16string& Request) override;
    /// Reads positions 1-10 of the request, shifts the times by the delays and issues the card.
    bool IssueCard(const core::TXmlNode& Root, std::int64_t& CardNo);
    void SendResponse(core::TConnection& Thread, const TResponse& Response);

    void* const Memo;
};

} // namespace doorlock
