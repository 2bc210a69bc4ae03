/*
 * Maps three HTTP paths to door lock operations. Each entry builds, from the JSON body, the same
 * XML request a TCP client would send, and core::ResultReplyJson turns the handler's reply into
 * JSON.
 */
#include "modes/doorlock/DoorlockHttpUnit.h"

#include <nlohmann/json.hpp>

namespace doorlock {

namespace {

std::string IssueRequest(std::string_view body) {
    // All fields are read before any XML is built.
    const nlohmann::json order = core::ParseJsonObject(body);
    const std::string registerId = core::RequiredString(order, "registerId");
    const std::string building = core::RequiredString(order, "building");
    const std::string floor = core::RequiredString(order, "floor");
    const std::string room = core::RequiredString(order, "room");
    const std::string guestName = core::RequiredString(order, "guestName");
    // Each date-time field yields a date text and a time text, matching the handler's separate
    // date and time positions.
    const auto [checkInDate, checkInTime] = core::RequiredDateTime(order, "checkIn");
    const auto [checkOutDate, checkOutTime] = core::RequiredDateTime(order, "checkOut");
    // Sent as True or False, which the handler's CopyFlag accepts in any letter case.
    const bool copy = core::RequiredBool(order, "copy");
    // The handler takes its operands by position: RequestID first, then these in this order.
    return core::XmlRequest("DoorRequest", "IssueCard",
                            {{"RequestID", ""},
                             {"RegisterId", registerId},
                             {"BuildingCode", building},
                             {"FloorCode", floor},
                             {"RoomCode", room},
                             {"GuestName", guestName},
                             {"CheckInDate", checkInDate},
                             {"CheckInTime", checkInTime},
                             {"CheckOutDate", checkOutDate},
                             {"CheckOutTime", checkOutTime},
                             {"IsCopy", copy ? "True" : "False"}});
}

std::string ReadRequest(std::string_view) {
    // The body is ignored; read and erase carry only an empty RequestID.
    return core::XmlRequest("DoorRequest", "ReadCard", {{"RequestID", ""}});
}

std::string EraseRequest(std::string_view) {
    return core::XmlRequest("DoorRequest", "EraseCard", {{"RequestID", ""}});
}

// Each entry holds a path, its request builder and its reply formatter; all three entries share
// the same formatter.
const core::TJsonOperation Operations[] = {
    {"/api/doorlock/issue", IssueRequest, core::ResultReplyJson},
    {"/api/doorlock/read", ReadRequest, core::ResultReplyJson},
    {"/api/doorlock/erase", EraseRequest, core::ResultReplyJson},
};

} // namespace

std::span<const core::TJsonOperation> HttpOperations() {
    return Operations;
}

} // namespace doorlock
