#pragma once
// Door lock requests: IssueCard, ReadCard and EraseCard on the card encoder, answered with one
// <DoorResponse>; the room start times and issue records go to the record store.
#include "core/DateTimeUnit.h"
#include "core/MessageHandlerUnit.h"
#include "modes/doorlock/BaseDoorlockUnit.h"

#include <cstdint>
#include <string>

namespace core {
class EDeviceBusy;
class TSysOption;
} // namespace core

namespace doorlock {

class TRecordStore;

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

/// Issues guest cards: the start-time rules, the encoder, the room's start time and the issue record.
/// Shared by the card-issue request and the test window. Everything is borrowed; store and device may
/// be null (no store: nothing kept; no device: every write fails).
class TCardIssuer {
public:
    TCardIssuer(const core::TSysOption& Options, TRecordStore* Store, TBaseDoorlock* Device)
        : Options(Options), Store(Store), Device(Device) {}

    /// `Order` holds the times as the caller means them: Start is the card's start when the local
    /// database is not used and the record's CheckInTime; End is the card's end. Works out the card's
    /// start (UseNativeDoorlockDb, DelayMinutes), writes the card, keeps the room's last start time and,
    /// with SaveDoorlockRecord, the issue record. CardNo (preset to 0 by the caller) receives what the
    /// device put there.
    bool IssueGuestCard(const TCardOrder& Order, std::int64_t& CardNo) const;

    const core::TSysOption& Options;
    TRecordStore* const Store;
    TBaseDoorlock* const Device;
};

class TDoorlockMessageHandler : public core::TMessageHandler {
public:
    TDoorlockMessageHandler(core::TLogFile& Log, const TCardIssuer& Issuer);

    /// Parses the request, runs its operation and returns the reply. A request that is no XML, an
    /// IssueCard with a missing position or a date-time that does not parse throws: no reply.
    core::TReply HandleMessage(const std::string& Request) override;

private:
    /// Reads positions 1-10 of the request, shifts the times by the delays and issues the card.
    bool IssueCard(const core::TXmlNode& Root, std::int64_t& CardNo) const;
    core::TReply IssueCardOperation(const core::TXmlNode& Root) const;
    core::TReply ReadCardOperation() const;
    core::TReply EraseCardOperation() const;
    /// The failure reply with `message` for a request that found the device busy; logs the busy entry.
    core::TReply Busy(const core::EDeviceBusy& busy, std::u16string_view message) const;

    core::TLogFile& Log;
    const TCardIssuer Issuer;
    core::TDispatcher Dispatcher;
};

} // namespace doorlock
