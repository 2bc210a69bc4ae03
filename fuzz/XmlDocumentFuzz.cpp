// Feeds arbitrary bytes to the request document reader and reads every node of what it accepts.
#include "core/XmlDocumentUnit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void ReadNode(const core::TXmlNode& node) {
    std::string value = node.Value();
    // Decoding only ever shortens the text.
    Check(value.size() <= node.Text.size());
    node.IntegerValueDef(0);
    try {
        node.IntegerValue();
    } catch (const core::EXmlError&) {
    }
    for (const auto& attribute : node.Attributes)
        node.Attribute(attribute.first);
    Check(node.Child(-1) == nullptr);
    Check(node.Child(static_cast<int>(node.Children.size())) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::TXmlDocument document;
    try {
        document.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const core::EXmlError&) {
        Check(document.Root() == nullptr);
        return 0;
    }
    const core::TXmlNode* root = document.Root();
    Check(root != nullptr && root->Kind == core::TXmlNode::TKind::Element);
    root->Attribute("type");
    // Walk the tree without recursion, as deep as it goes.
    std::vector<const core::TXmlNode*> pending{root};
    while (!pending.empty()) {
        const core::TXmlNode* node = pending.back();
        pending.pop_back();
        ReadNode(*node);
        for (int i = 0; const core::TXmlNode* child = node->Child(i); ++i)
            pending.push_back(child);
    }
    return 0;
}
