/*
 * Turns the JSON bodies of the two member routes into the XML request text that the member message
 * handler parses, so both kinds of client go through one handler. Replies are shaped by
 * core::ResultReplyJson. Children are emitted in the positional order the handler reads: RequestID
 * first, then the operands, with CardType last.
 */
#include "modes/member/MemberHttpUnit.h"

#include <nlohmann/json.hpp>

namespace member {

namespace {

/// The card type operand goes last, when given; without it the handler takes its default.
void AddCardType(core::TXmlChildren& children, const nlohmann::json& card) {
    // When cardType is absent, no child is added, and the handler's CardTypeOf falls back to
    // HotelMemberCardType (-1).
    if (const std::optional<std::int32_t> cardType = core::OptionalInt32(card, "cardType"))
        children.emplace_back("CardType", std::to_string(*cardType));
}

std::string WriteRequest(std::string_view body) {
    const nlohmann::json card = core::ParseJsonObject(body);
    // RequestID is sent empty, because the handler never uses child 0.
    core::TXmlChildren children = {{"RequestID", ""},
                                   {"CardNo", core::RequiredString(card, "cardNo")},
                                   {"Extra1", core::OptionalString(card, "extra1")},
                                   {"Extra2", core::OptionalString(card, "extra2")},
                                   {"Extra3", core::OptionalString(card, "extra3")}};
    AddCardType(children, card);
    return core::XmlRequest("Request", "WriteMemberCard", children);
}

std::string ReadRequest(std::string_view body) {
    const nlohmann::json card = core::ParseJsonObject(body);
    core::TXmlChildren children = {{"RequestID", ""},
                                   {"Flag", core::OptionalBool(card, "flag", false) ? "1" : "0"}};
    AddCardType(children, card);
    return core::XmlRequest("Request", "ReadMemberCard", children);
}

const core::TJsonOperation Operations[] = {
    {"/api/member/write", WriteRequest, core::ResultReplyJson},
    {"/api/member/read", ReadRequest, core::ResultReplyJson},
};

} // namespace

std::span<const core::TJsonOperation> HttpOperations() {
    return Operations;
}

} // namespace member
