/*
 * Answers door lock XML requests. The dispatcher routes IssueCard, ReadCard and EraseCard by type
 * and logs before and after each one. Issuing goes through TCardIssuer, which works out the card's
 * start time, wraps the encoder write in a record store transaction, and keeps the room's last
 * start time and an issue record. A device that stays busy yields a failure reply through Busy.
 * Every reply carries ResultCode 200 or 500, a message and a decimal card number.
 */
#include "modes/doorlock/DoorlockMessageHandlerUnit.h"

#include "core/DeviceGateUnit.h"
#include "core/IntegerTextUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "core/XmlEscapeUnit.h"
#include "modes/doorlock/RecordStoreUnit.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace doorlock {

namespace {

bool IsTrueWord(std::string_view text) {
    constexpr std::string_view word = "true";
    // Example: "TRUE" and "True" match, while " true" fails on length before any letter is
    // compared.
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != word[i])
            return false;
    return true;
}

/// The copy flag: "True" in any letter case, or a number other than zero.
bool CopyFlag(std::string_view text) {
    if (IsTrueWord(text))
        return true;
    std::int32_t integer = 0;
    // Whole numbers within 32 bits are settled here: "0" gives false and "-3" gives true.
    if (core::TryStrToInt(text, integer))
        return integer != 0;
    // Other numbers: decimal fractions, exponents, beyond 32 bits.
    std::string number = core::Trim(text);
    std::string_view digits = number;
    // from_chars does not accept a leading plus sign, so one is dropped first.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole trimmed text must parse as a finite non-zero number: "0.5" and "1e40" give true,
    // while "+0.0", "inf", "nan", "1x" and an empty text give false.
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
           std::isfinite(value) && value != 0;
}

} // namespace

std::string ResponseToXml(const TResponse& Response) {
    std::string xml = "<DoorResponse>";
    core::AppendElement(xml, "RequestID", Response.RequestID);
    core::AppendElement(xml, "ResultCode", Response.ResultCode);
    core::AppendElement(xml, "ResultMessage", Response.ResultMessage);
    // The number is written in decimal, so no card appears as "0" rather than as an empty element.
    core::AppendElement(xml, "CardNo", std::to_string(Response.CardNo));
    xml += "</DoorResponse>";
    return xml;
}

core::TDateTime AddMinutes(core::TDateTime t, std::int64_t m) {
    // Example: t = 1.5 and m = -30 give (2160 - 30) / 1440 = 1.4791666…; working in long double
    // means the result is rounded only once.
    const long double minutes = static_cast<long double>(t) * 1440 + static_cast<long double>(m);
    return static_cast<core::TDateTime>(minutes / 1440);
}

bool TCardIssuer::IssueGuestCard(const TCardOrder& Order, std::int64_t& CardNo) const {
    // Example: building "A", floor "03" and room "12" give the room key "A0312".
    const std::string roomNo = Order.BuildingCode + Order.FloorCode + Order.RoomCode;
    // A transaction is opened only when one of these options asks to keep something and a store
    // exists; otherwise issue stays null.
    const bool keep = Options.UseNativeDoorlockDb || Options.SaveDoorlockRecord;

    // One transaction around the card: a copy and a new card for the same room never interleave, and
    // a reply of success means the room's time and the record were kept. The store logs its errors.
    std::unique_ptr<TIssueTransaction> issue;
    TCardOrder card = Order;
    try {
        if (keep && Store)
            issue = Store->BeginIssue(roomNo);
        if (Options.UseNativeDoorlockDb) {
            // A copy card opens the door only with the start time of the room's current card.
            card.Start = Order.IsCopy && issue ? issue->GetLastCheckInTime() : 0;
            if (card.Start == 0) { // a new card, or a copy for a room without a stored time
                // Example: with DelayMinutes 15, the card starts 15 minutes before now.
                card.Start = AddMinutes(core::Now(), -static_cast<std::int64_t>(Options.DelayMinutes));
                if (Order.IsCopy && issue)
                    issue->SetLastCheckInTime(card.Start); // the row may be there without a time
            }
        }
    } catch (const EStoreError&) {
        return false; // the encoder is not called: its card could not be kept
    }

    // With no device the write fails, but the transaction below still runs and commits.
    const bool result = Device && Device->WriteCard(card, CardNo);
    // Without a transaction, the encoder's result is the whole answer.
    if (!issue)
        return result;
    try {
        // A new card's start is stored only after a successful write; a copy's start was stored
        // before the write.
        if (result && Options.UseNativeDoorlockDb && !Order.IsCopy)
            issue->SetLastCheckInTime(card.Start);
        // The record is added whether or not the write succeeded, with the card number the device
        // left.
        if (Options.SaveDoorlockRecord) {
            TIssueCardRecord record;
            record.RegisterId = Order.RegisterId;
            record.CardNo = std::to_string(CardNo);
            record.RoomNo = roomNo;
            record.CardType = 1;
            record.LastCheckInTime = card.Start;
            record.CheckInTime = Order.Start;
            record.CheckOutTime = Order.End;
            record.IsCopy = Order.IsCopy;
            record.GuestName = Order.GuestName;
            record.OpratingTime = core::Now();
            issue->AddIssueCardRecord(record);
        }
        // Commit also runs after a failed write, so a copy's newly stored start time is kept.
        issue->Commit();
    } catch (const EStoreError&) {
        // The card exists but is not kept: answer failure, and the clerk's next card supersedes it.
        return false;
    }
    return result;
}

TDoorlockMessageHandler::TDoorlockMessageHandler(core::TLogFile& Log, const TCardIssuer& Issuer)
    : Log(Log), Issuer(Issuer) {
    // this->Log inside the lambdas names the member, because the constructor parameter of the same
    // name is not captured.
    Dispatcher.On("IssueCard", [this](const core::TXmlNode& root) { return IssueCardOperation(root); })
        .On("ReadCard", [this](const core::TXmlNode&) { return ReadCardOperation(); })
        .On("EraseCard", [this](const core::TXmlNode&) { return EraseCardOperation(); })
        .BeforeEach([this] { this->Log.Write(core::Ansi(u"执行操作->")); })
        .AfterEach([this] { this->Log.Write(core::Ansi(u"完成一次操作")); });
}

bool TDoorlockMessageHandler::IssueCard(const core::TXmlNode& Root, std::int64_t& CardNo) const {
    TCardOrder order;
    // Position 0 holds the RequestID and is not read.
    order.RegisterId = core::ChildValue(Root, 1);
    order.BuildingCode = core::ChildValue(Root, 2);
    order.FloorCode = core::ChildValue(Root, 3);
    order.RoomCode = core::ChildValue(Root, 4);
    order.GuestName = core::ChildValue(Root, 5);
    const std::string checkInDate = core::ChildValue(Root, 6);
    const std::string checkInTime = core::ChildValue(Root, 7);
    const std::string checkOutDate = core::ChildValue(Root, 8);
    const std::string checkOutTime = core::ChildValue(Root, 9);
    const std::string copyFlag = core::ChildValue(Root, 10);

    // Example: with DelayMinutes 30 and DelayMinutes2 60, the card starts half an hour before the
    // given check-in and ends an hour after the check-out.
    order.Start = AddMinutes(core::StrToDateTime(checkInDate + " " + checkInTime),
                             -static_cast<std::int64_t>(Issuer.Options.DelayMinutes));
    order.End =
        AddMinutes(core::StrToDateTime(checkOutDate + " " + checkOutTime), Issuer.Options.DelayMinutes2);
    order.IsCopy = CopyFlag(copyFlag);
    return Issuer.IssueGuestCard(order, CardNo);
}

core::TReply TDoorlockMessageHandler::IssueCardOperation(const core::TXmlNode& Root) const {
    TResponse response;
    std::int64_t cardNo = 0;
    bool issued = false;
    try {
        // Only EDeviceBusy is answered here; any other exception from IssueCard passes up to
        // HandleMessage's caller.
        issued = IssueCard(Root, cardNo);
    } catch (const core::EDeviceBusy& busy) {
        return Busy(busy, u"发卡失败");
    }
    response.ResultCode = issued ? "200" : "500";
    response.ResultMessage = core::Ansi(issued ? u"发卡成功" : u"发卡失败");
    // The card number is reported on failure too, holding whatever the device left, or 0.
    response.CardNo = cardNo;
    // The log names only the room code, not the building or the floor.
    Log.Write(core::Ansi(u"房间(") + core::ChildValue(Root, 4) +
              core::Ansi(issued ? u")发卡成功" : u")发卡失败"));
    return ResponseToXml(response);
}

core::TReply TDoorlockMessageHandler::ReadCardOperation() const {
    TResponse response;
    std::int64_t cardNo = 0;
    bool read = false;
    try {
        read = Issuer.Device && Issuer.Device->ReadCard(cardNo);
    } catch (const core::EDeviceBusy& busy) {
        return Busy(busy, u"读卡失败");
    }
    response.ResultCode = read ? "200" : "500";
    response.ResultMessage = core::Ansi(read ? u"读卡成功" : u"读卡失败");
    // A failed read always replies with card number 0.
    response.CardNo = read ? cardNo : 0;
    Log.Write(read ? core::Ansi(u"读卡成功，卡号为：") + std::to_string(cardNo) : core::Ansi(u"读卡失败"));
    return ResponseToXml(response);
}

core::TReply TDoorlockMessageHandler::EraseCardOperation() const {
    TResponse response;
    bool erased = false;
    try {
        erased = Issuer.Device && Issuer.Device->EraseCard();
    } catch (const core::EDeviceBusy& busy) {
        return Busy(busy, u"注销卡失败 ");
    }
    response.ResultCode = erased ? "200" : "500";
    // The reply's texts end with one blank; the log's do not.
    response.ResultMessage = core::Ansi(erased ? u"注销卡成功 " : u"注销卡失败 ");
    response.CardNo = 0;
    Log.Write(core::Ansi(erased ? u"注销卡成功" : u"注销卡失败"));
    return ResponseToXml(response);
}

core::TReply TDoorlockMessageHandler::Busy(const core::EDeviceBusy& busy, std::u16string_view message) const {
    // The busy reply leaves CardNo at its default of 0.
    Log.Write(busy.what());
    TResponse response;
    response.ResultCode = "500";
    response.ResultMessage = core::Ansi(message);
    return ResponseToXml(response);
}

core::TReply TDoorlockMessageHandler::HandleMessage(const std::string& Request) {
    // The request is logged before dispatching, so a request that later throws still appears in
    // the log.
    core::LogRequest(Log, Request);
    return Dispatcher.Dispatch(Request);
}

} // namespace doorlock
