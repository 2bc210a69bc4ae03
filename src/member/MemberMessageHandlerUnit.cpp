/*
 * Turns member card requests into calls on the installed member card driver and answers each one
 * with a single <DoorResponse> text. HandleMessage decodes and logs the request and picks the
 * operation by the root's trimmed type attribute. It reads the operands by child position, fills a
 * TResponse, and SendResponse sends ResponseToXml's text back on the same connection. A request of
 * any other type gets no reply at all.
 */
#include "member/MemberMessageHandlerUnit.h"

#include "core/FramingUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "core/XmlEscapeUnit.h"
#include "member/BaseMemberUnit.h"

namespace member {

namespace {

// Keeps the ASCII letters and digits, byte by byte: the halves of a double-byte character are
// judged like any other byte.
std::string FilterCardNo(std::string_view cardNo) {
    // Example: "AB-12 3" gives "AB123"; a number with no ASCII letters or digits becomes empty.
    std::string out;
    for (char c : cardNo)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
    return out;
}

// The card type operand: -1 when the child is missing or not an integer.
std::int32_t CardTypeOf(const core::TXmlNode& root, int position) {
    // Example: for a write, a sixth child holding "11" selects the alliance card type; a root
    // without that child falls back to the hotel type -1.
    const core::TXmlNode* child = root.Child(position);
    return child ? child->IntegerValueDef(HotelMemberCardType) : HotelMemberCardType;
}

std::string Element(const char* name, const std::string& value) {
    // Only the value is escaped; the element names are fixed literals from this file.
    return std::string("<") + name + ">" + core::XmlEscape(value) + "</" + name + ">";
}

} // namespace

std::string ResponseToXml(const TResponse& response) {
    // The element order is fixed and differs from TResponse's field order: Password comes last.
    return "<DoorResponse>" + Element("RequestID", response.RequestID) +
           Element("ResultCode", response.ResultCode) + Element("ResultMessage", response.ResultMessage) +
           Element("CardNo", response.CardNo) + Element("ExpireDate", response.ExpireDate) +
           Element("GuestName", response.GuestName) + Element("Score", response.Score) +
           Element("Password", response.Password) + "</DoorResponse>";
}

void TMemberMessageHandler::HandleMessage(core::TConnection& Thread, const std::u16string& Request) {
    const std::string request = core::LogRequest(Request);
    core::TXmlDocument document;
    TResponse response;
    document.Parse(request);
    const core::TXmlNode& root = *document.Root();
    // Trimming lets " ReadMemberCard " match, but the comparison is still case-sensitive.
    const std::string type = core::Trim(root.Attribute("type"));
    if (type == "WriteMemberCard") {
        // The number is read here on its own so that the reply and the log carry it whether or not
        // the write succeeds.
        const std::string cardNo = core::ChildValue(root, 1);
        const bool written = WriteMemberCard(root);
        response.ResultCode = written ? "200" : "500";
        response.ResultMessage = core::Ansi(written ? u"写卡成功" : u"写卡失败");
        response.CardNo = cardNo;
        core::Log(core::Ansi(written ? u"写卡成功,卡号为:" : u"写卡失败,卡号为:") + cardNo);
        SendResponse(Thread, response);
    } else if (type == "ReadMemberCard") {
        // Only an operand of exactly 1 sets the flag; 0, 2 or -1 leave it false.
        const bool flag = core::RequiredChild(root, 1).IntegerValue() == 1;
        const std::int32_t cardType = CardTypeOf(root, 2);
        std::string cardNo, password, expireDate, guestName, score;
        if (ReadMemberCard(flag, cardNo, password, expireDate, guestName, score, cardType)) {
            response.ResultCode = "200";
            response.ResultMessage = core::Ansi(u"读卡成功");
            // Only the card number is filtered; the other texts go into the reply exactly as the
            // driver left them.
            response.CardNo = FilterCardNo(cardNo);
            response.ExpireDate = expireDate;
            response.GuestName = guestName;
            response.Score = score;
            response.Password = password;
            core::Log(core::Ansi(u"读卡成功，卡号为：") + response.CardNo);
        } else {
            // The data fields of a failed read stay empty in the reply.
            response.ResultCode = "500";
            response.ResultMessage = core::Ansi(u"读卡失败");
            core::Log(core::Ansi(u"读卡失败"));
        }
        SendResponse(Thread, response);
    }
}

bool TMemberMessageHandler::WriteMemberCard(const core::TXmlNode& root) {
    core::ChildValue(root, 0); // required, never used
    const std::string cardNo = core::ChildValue(root, 1);
    const std::string extra1 = core::ChildValue(root, 2);
    const std::string extra2 = core::ChildValue(root, 3);
    const std::string extra3 = core::ChildValue(root, 4);
    const std::int32_t cardType = CardTypeOf(root, 5);
    // Without a driver the write reports failure, which HandleMessage answers with ResultCode 500
    // and the requested number.
    if (!MemberDevice)
        return false;
    return MemberDevice->WriteCard(cardNo, extra1, extra2, extra3, cardType);
}

bool TMemberMessageHandler::ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password,
                                           std::string& ExpireDate, std::string& GuestName,
                                           std::string& Score, std::int32_t CardType) {
    if (!MemberDevice)
        return false;
    return MemberDevice->ReadCard(Flag, CardNo, Password, ExpireDate, GuestName, Score, CardType);
}

void TMemberMessageHandler::SendResponse(core::TConnection& Thread, const TResponse& response) {
    core::SendReply(Thread, ResponseToXml(response));
}

} // namespace member
