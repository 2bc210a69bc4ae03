/*
 * Handles member card XML requests. Dispatcher routes each request by its operation name to
 * WriteMemberCard or ReadMemberCard. Each handler reads its operands by child position, calls the
 * device and builds a <DoorResponse> with ResultCode 200 or 500 and a message in the program's
 * code page. Every request is logged before dispatch. A busy device (EDeviceBusy) yields the
 * failure reply at once, and a null device counts as a plain failure.
 */
#include "modes/member/MemberMessageHandlerUnit.h"

#include "core/DeviceGateUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "core/XmlEscapeUnit.h"
#include "modes/member/BaseMemberUnit.h"

namespace member {

namespace {

// Keeps the ASCII letters and digits, byte by byte: the halves of a double-byte character are
// judged like any other byte.
std::string FilterCardNo(std::string_view cardNo) {
    // Example: "AB-12 34" gives "AB1234"; an all-punctuation number gives an empty string.
    std::string out;
    for (char c : cardNo)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
    return out;
}

// The card type operand: -1 when the child is missing or not an integer.
std::int32_t CardTypeOf(const core::TXmlNode& root, int position) {
    // Examples: with no child at `position`, or a child "abc", the result is -1; a child "11"
    // gives 11.
    const core::TXmlNode* child = root.Child(position);
    return child ? child->IntegerValueDef(HotelMemberCardType) : HotelMemberCardType;
}

} // namespace

std::string ResponseToXml(const TResponse& response) {
    // The element order is fixed by this code, not by TResponse's field order, so Password comes
    // last.
    std::string xml = "<DoorResponse>";
    core::AppendElement(xml, "RequestID", response.RequestID);
    core::AppendElement(xml, "ResultCode", response.ResultCode);
    core::AppendElement(xml, "ResultMessage", response.ResultMessage);
    core::AppendElement(xml, "CardNo", response.CardNo);
    core::AppendElement(xml, "ExpireDate", response.ExpireDate);
    core::AppendElement(xml, "GuestName", response.GuestName);
    core::AppendElement(xml, "Score", response.Score);
    core::AppendElement(xml, "Password", response.Password);
    xml += "</DoorResponse>";
    return xml;
}

TMemberMessageHandler::TMemberMessageHandler(core::TLogFile& Log, TBaseMember* Device)
    : Log(Log), Device(Device) {
    // The operation names must match the ones MemberHttpUnit puts in its requests.
    Dispatcher.On("WriteMemberCard", [this](const core::TXmlNode& root) { return WriteMemberCard(root); })
        .On("ReadMemberCard", [this](const core::TXmlNode& root) { return ReadMemberCard(root); });
}

core::TReply TMemberMessageHandler::HandleMessage(const std::string& Request) {
    core::LogRequest(Log, Request);
    return Dispatcher.Dispatch(Request);
}

core::TReply TMemberMessageHandler::WriteMemberCard(const core::TXmlNode& root) const {
    core::ChildValue(root, 0); // required, never used
    const std::string cardNo = core::ChildValue(root, 1);
    const std::string extra1 = core::ChildValue(root, 2);
    const std::string extra2 = core::ChildValue(root, 3);
    const std::string extra3 = core::ChildValue(root, 4);
    const std::int32_t cardType = CardTypeOf(root, 5);
    TResponse response;
    bool written = false;
    try {
        // A null Device short-circuits to false, which gives the ordinary failure reply.
        written = Device && Device->WriteCard(cardNo, extra1, extra2, extra3, cardType);
    } catch (const core::EDeviceBusy& busy) {
        // The failure reply at once; the device was never called.
        Log.Write(busy.what());
        response.ResultCode = "500";
        response.ResultMessage = core::Ansi(u"写卡失败");
        response.CardNo = cardNo;
        return ResponseToXml(response);
    }
    // The write reply echoes the card number exactly as received, without the filtering that read
    // applies.
    response.ResultCode = written ? "200" : "500";
    response.ResultMessage = core::Ansi(written ? u"写卡成功" : u"写卡失败");
    response.CardNo = cardNo;
    Log.Write(core::Ansi(written ? u"写卡成功,卡号为:" : u"写卡失败,卡号为:") + cardNo);
    return ResponseToXml(response);
}

core::TReply TMemberMessageHandler::ReadMemberCard(const core::TXmlNode& root) const {
    // Example: a flag child of "2" or "0" gives false; only "1" gives true.
    const bool flag = core::RequiredChild(root, 1).IntegerValue() == 1;
    const std::int32_t cardType = CardTypeOf(root, 2);
    std::string cardNo, password, expireDate, guestName, score;
    TResponse response;
    bool read = false;
    try {
        // The out strings start empty, so a field the driver leaves unset stays empty in the
        // reply.
        read = Device && Device->ReadCard(flag, cardNo, password, expireDate, guestName, score, cardType);
    } catch (const core::EDeviceBusy& busy) {
        Log.Write(busy.what());
        response.ResultCode = "500";
        response.ResultMessage = core::Ansi(u"读卡失败");
        // The busy reply carries no card fields.
        return ResponseToXml(response);
    }
    if (read) {
        response.ResultCode = "200";
        response.ResultMessage = core::Ansi(u"读卡成功");
        // Only the card number is filtered; the other read values are passed through as the driver
        // gave them.
        response.CardNo = FilterCardNo(cardNo);
        response.ExpireDate = expireDate;
        response.GuestName = guestName;
        response.Score = score;
        response.Password = password;
        Log.Write(core::Ansi(u"读卡成功，卡号为：") + response.CardNo);
    } else {
        response.ResultCode = "500";
        response.ResultMessage = core::Ansi(u"读卡失败");
        // On failure, none of the read values are returned, even those the driver did set.
        Log.Write(core::Ansi(u"读卡失败"));
    }
    return ResponseToXml(response);
}

} // namespace member
