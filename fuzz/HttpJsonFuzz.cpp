// The HTTP interface's JSON request readers and reply writers of every mode. The first byte picks the
// operation and the direction, the rest is the body or the reply. A reader either refuses the body with
// a field error or builds a request that the request reader takes, of the operation's type; a reply
// writer either refuses a reply that is no document or writes JSON that reads back.
#include "core/FramingUnit.h"
#include "core/JsonFieldUnit.h"
#include "core/XmlDocumentUnit.h"
#include "modes/doorlock/DoorlockHttpUnit.h"
#include "modes/member/MemberHttpUnit.h"
#include "modes/police/PoliceHttpUnit.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<core::TJsonOperation> AllOperations() {
    std::vector<core::TJsonOperation> all;
    for (auto operations : {police::HttpOperations(), doorlock::HttpOperations(), member::HttpOperations()})
        all.insert(all.end(), operations.begin(), operations.end());
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<core::TJsonOperation> operations = AllOperations();
    if (size == 0)
        return 0;
    const core::TJsonOperation& operation = operations[(data[0] >> 1) % operations.size()];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        std::string json;
        try {
            json = operation.ReadReply(input);
        } catch (const core::EXmlError&) {
            return 0;
        }
        if (!nlohmann::json::accept(json))
            std::abort();
        return 0;
    }
    std::string request;
    try {
        request = operation.BuildRequest(input);
    } catch (const core::EJsonField&) {
        return 0;
    }
    // What the handler gets: the request as the TCP worker decodes it, a document with a type.
    core::TXmlDocument document;
    try {
        document.Parse(core::RequestText(request));
    } catch (const core::EXmlError&) {
        std::abort();
    }
    if (!document.Root() || document.Root()->Attribute("type").empty())
        std::abort();
    return 0;
}
