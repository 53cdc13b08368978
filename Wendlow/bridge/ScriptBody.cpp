#include "bridge/ScriptBody.h"

#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

// Outside strings a backslash is no JSON at all, so every backslash here starts an escape,
// and the escape after it is skipped whole.
bool hasEscapedNul(const std::string& json) {
    for (std::size_t at = json.find('\\'); at != std::string::npos; at = json.find('\\', at + 2)) {
        if (json.compare(at + 1, 5, "u0000") == 0) return true;
    }
    return false;
}

}  // namespace

bool isReadableScriptBody(const std::string& bodyJson) {
    return bodyJson.find('\0') == std::string::npos && !hasEscapedNul(bodyJson);
}

JsonNodePtr soleMemberOfScriptBody(const std::string& bodyJson, const char* name) {
    JsonNodePtr none(nullptr, json_node_unref);
    if (!isReadableScriptBody(bodyJson)) return none;
    GObjectPtr<JsonParser> parser(json_parser_new_immutable());
    if (!json_parser_load_from_data(parser.get(), bodyJson.data(), static_cast<gssize>(bodyJson.size()), nullptr))
        return none;
    JsonNode* root = json_parser_get_root(parser.get());
    if (root == nullptr || !JSON_NODE_HOLDS_OBJECT(root)) return none;
    JsonObject* object = json_node_get_object(root);
    if (json_object_get_size(object) != 1) return none;
    JsonNode* member = json_object_get_member(object, name);
    if (member == nullptr) return none;
    return JsonNodePtr(json_node_ref(member), json_node_unref);
}

}  // namespace wendlow
