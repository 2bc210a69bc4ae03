/*
 * Answers door lock requests. HandleMessage parses the request text, picks the operation from the
 * root's "type" attribute and sends one DoorResponse for each known type. For IssueCard it reads
 * ten positional children into a TCardOrder, shifts the times by the configured delays and passes
 * the order to IssueGuestCard. IssueGuestCard chooses the card's start time, writes the card
 * through DoorlockDevice and updates the record store. The options are read again on each call
 * through Settings. An unknown type gets no reply, only the log lines.
 */
#include "doorlock/DoorlockMessageHandlerUnit.h"

#include "core/IntegerTextUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "core/XmlEscapeUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace doorlock {

namespace {

// The lengths must match first, then each byte is compared after lowering: "TRUE" matches, but "
// true" does not, because nothing is trimmed here.
bool IsTrueWord(std::string_view text) {
    constexpr std::string_view word = "true";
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
    // Reached first for whole numbers: "0" gives false and "-3" gives true.
    if (core::TryStrToInt(text, integer))
        return integer != 0;
    // Other numbers: decimal fractions, exponents, beyond 32 bits.
    std::string number = core::Trim(text);
    std::string_view digits = number;
    // std::from_chars does not take a leading '+', so it is removed: "+2.5" is read as 2.5. A lone
    // "+" leaves nothing and gives false.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    // The whole text must be used, so "2x" gives false. "inf" and "nan" parse but fail isfinite.
    // "0.0" gives false and "1e3" gives true.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
           std::isfinite(value) && value != 0;
}

// A copy of the four options that card issue uses, taken once per call.
struct TSettings {
    std::int32_t DelayMinutes = 0;
    std::int32_t DelayMinutes2 = 0;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
};

TSettings Settings() {
    TSettings settings;
    // Without the options object, the defaults apply: no delays, no local database and no records.
    if (const core::TSysOption* options = core::SysOption.get()) {
        settings.DelayMinutes = options->DelayMinutes;
        settings.DelayMinutes2 = options->DelayMinutes2;
        settings.UseNativeDoorlockDb = options->UseNativeDoorlockDb;
        settings.SaveDoorlockRecord = options->SaveDoorlockRecord;
    }
    return settings;
}

} // namespace

std::string ResponseToXml(const TResponse& Response) {
    // Every text field is escaped. CardNo is written as a plain decimal and may carry a minus
    // sign.
    return "<DoorResponse><RequestID>" + core::XmlEscape(Response.RequestID) + "</RequestID><ResultCode>" +
           core::XmlEscape(Response.ResultCode) + "</ResultCode><ResultMessage>" +
           core::XmlEscape(Response.ResultMessage) + "</ResultMessage><CardNo>" +
           std::to_string(Response.CardNo) + "</CardNo></DoorResponse>";
}

core::TDateTime AddMinutes(core::TDateTime t, std::int64_t m) {
    // Example: t = 2.5 and m = 90 gives (3600 + 90) ÷ 1440 = 2.5625.
    const long double minutes = static_cast<long double>(t) * 1440 + static_cast<long double>(m);
    return static_cast<core::TDateTime>(minutes / 1440);
}

bool IssueGuestCard(const TCardOrder& Order, std::int64_t& CardNo) {
    const TSettings settings = Settings();
    TDoorlockRecordManager* store = DoorlockRecordManager.get();
    // The three codes are joined with no separator: "1", "02" and "03" give the key "10203".
    const std::string roomNo = Order.BuildingCode + Order.FloorCode + Order.RoomCode;

    // Without the local database, the start is the order's CheckInTime as the caller shifted it.
    core::TDateTime start = Order.CheckInTime;
    if (settings.UseNativeDoorlockDb) {
        // A copy card opens the door only with the start time of the room's current card.
        start = Order.IsCopy && store ? store->GetLastCheckInTime(roomNo) : 0;
        // 0 also stands for a missing row, a NULL value or a store error, as GetLastCheckInTime
        // reports them.
        if (start == 0) { // a new card, or a copy for a room without a stored time
            start = AddMinutes(core::Now(), -static_cast<std::int64_t>(settings.DelayMinutes));
            // A copy for an unknown room stores its new start at once. A new card's start is
            // stored only after a successful write.
            if (Order.IsCopy && store)
                store->AddRoom(roomNo, start);
        }
    }

    bool result = false;
    // With no driver the result stays false and CardNo keeps its preset value.
    if (DoorlockDevice)
        result = DoorlockDevice->WriteCard(Order.RegisterId, Order.BuildingCode, Order.FloorCode,
                                           Order.RoomCode, Order.GuestName, start, start, Order.CheckOutTime,
                                           Order.CheckOutTime, Order.IsCopy, CardNo);

    // Copies never change the stored time, so a later copy still gets the time of the last new
    // card.
    if (result && settings.UseNativeDoorlockDb && !Order.IsCopy && store)
        store->UpdateLastCheckInTime(roomNo, start);
    // The record is added whether or not the write succeeded, with card type 1. It keeps both the
    // start used and the order's own CheckInTime.
    if (settings.SaveDoorlockRecord && store)
        store->AddIssueCardRecord(Order.RegisterId, std::to_string(CardNo), roomNo, 1, start,
                                  Order.CheckInTime, Order.CheckOutTime, Order.IsCopy, Order.GuestName,
                                  core::Now());
    return result;
}

bool TDoorlockMessageHandler::IssueCard(const core::TXmlNode& Root, std::int64_t& CardNo) {
    TCardOrder order;
    // Position 0 is never read. ChildValue throws when a position is missing, so a request with
    // fewer than eleven children throws before any card is written.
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

    const TSettings settings = Settings();
    // The date and the time are joined with one blank. The start moves earlier by DelayMinutes and
    // the end moves later by DelayMinutes2. Example: a check-in at 14:00 with DelayMinutes 10
    // becomes 13:50, and a check-out at 12:00 with DelayMinutes2 30 becomes 12:30.
    order.CheckInTime = AddMinutes(core::StrToDateTime(checkInDate + " " + checkInTime),
                                   -static_cast<std::int64_t>(settings.DelayMinutes));
    order.CheckOutTime =
        AddMinutes(core::StrToDateTime(checkOutDate + " " + checkOutTime), settings.DelayMinutes2);
    order.IsCopy = CopyFlag(copyFlag);
    return IssueGuestCard(order, CardNo);
}

void TDoorlockMessageHandler::SendResponse(core::TConnection& Thread, const TResponse& Response) {
    core::SendReply(Thread, ResponseToXml(Response));
}

void TDoorlockMessageHandler::HandleMessage(core::TConnection& Thread, const std::u16string& Request) {
    const std::string text = core::LogRequest(Request);

    core::TXmlDocument document;
    TResponse response;
    // Parse reads the logged text as code page 936. A parse error leaves this method as an
    // exception, and no reply is sent.
    document.Parse(text);
    const core::TXmlNode* root = document.Root();
    if (!root)
        throw core::EXmlError("No root element found in xml");
    // The attribute name is matched ignoring case, but the value must match exactly after
    // trimming. A missing attribute gives the empty text, which matches no branch.
    const std::string type = core::Trim(root->Attribute("type"));
    core::Log(core::Ansi(u"执行操作->"));

    if (type == "IssueCard") {
        std::int64_t cardNo = 0;
        const bool issued = IssueCard(*root, cardNo);
        response.ResultCode = issued ? "200" : "500";
        response.ResultMessage = core::Ansi(issued ? u"发卡成功" : u"发卡失败");
        response.CardNo = cardNo;
        // Position 4 is the room code, which IssueCard has already read, so this call cannot throw
        // here.
        core::Log(core::Ansi(u"房间(") + core::ChildValue(*root, 4) +
                  core::Ansi(issued ? u")发卡成功" : u")发卡失败"));
        SendResponse(Thread, response);
    } else if (type == "ReadCard") {
        std::int64_t cardNo = 0;
        // Without a driver the read counts as failed and ReadCard is not called.
        const bool read = DoorlockDevice && DoorlockDevice->ReadCard(cardNo);
        response.ResultCode = read ? "200" : "500";
        response.ResultMessage = core::Ansi(read ? u"读卡成功" : u"读卡失败");
        // On failure the reply shows 0, whatever the driver left in cardNo.
        response.CardNo = read ? cardNo : 0;
        core::Log(read ? core::Ansi(u"读卡成功，卡号为：") + std::to_string(cardNo)
                       : core::Ansi(u"读卡失败"));
        SendResponse(Thread, response);
    } else if (type == "EraseCard") {
        const bool erased = DoorlockDevice && DoorlockDevice->EraseCard();
        response.ResultCode = erased ? "200" : "500";
        // The reply's texts end with one blank; the log's do not.
        response.ResultMessage = core::Ansi(erased ? u"注销卡成功 " : u"注销卡失败 ");
        response.CardNo = 0;
        core::Log(core::Ansi(erased ? u"注销卡成功" : u"注销卡失败"));
        SendResponse(Thread, response);
    }

    // Written after any type, unknown ones included, but not after an exception.
    core::Log(core::Ansi(u"完成一次操作"));
}

} // namespace doorlock
