/*
 * Defines the police mode's one JSON operation: /api/police/read sends a fixed card-read request
 * to the handler and turns the XML reply into JSON with an ok flag.
 */
#include "modes/police/PoliceHttpUnit.h"

#include <nlohmann/json.hpp>

namespace police {

namespace {

std::string ReadRequest(std::string_view) {
    // The handler reads the card whatever the request says.
    return core::XmlRequest("PoliceRequest", "ReadCard", {});
}

std::string Reply(std::string_view reply) {
    const core::TReplyDocument document(reply);
    nlohmann::ordered_json out = {{"ok", false}};
    for (const auto& child : document.Root().Children)
        if (child->Kind == core::TXmlNode::TKind::Element && child->Name == "Guest") {
            out["ok"] = true;
            out["guest"] = core::ElementsToJson(*child, false);
            break;
        }
    return core::JsonText(out);
}

const core::TJsonOperation Operations[] = {
    {"/api/police/read", ReadRequest, Reply},
};

} // namespace

std::span<const core::TJsonOperation> HttpOperations() {
    return Operations;
}

} // namespace police
