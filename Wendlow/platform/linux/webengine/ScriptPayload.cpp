/*
 * Parses JSON text and walks the tree, writing a JavaScript expression while string values move
 * into a GVariant dictionary. The recursion passes one builder and one counter down through
 * objects and arrays, so argument names stay distinct at every depth. The caller still owns the
 * builder and ends it.
 */
#include "platform/linux/webengine/ScriptPayload.h"

#include <json-glib/json-glib.h>

namespace wendlow {
namespace {

// The JSON text of one value (a literal: number, true, false, null, or a quoted key).
std::string jsonText(JsonNode* node) {
    g_autofree char* text = json_to_string(node, FALSE);
    return text ? text : "null";
}

// The expression for one node; `next` numbers the string arguments.
std::string literalFor(JsonNode* node, GVariantBuilder& arguments, int& next) {
    switch (JSON_NODE_TYPE(node)) {
    case JSON_NODE_OBJECT: {
        std::string text = "{";
        JsonObjectIter iter;
        const char* key = nullptr;
        JsonNode* member = nullptr;
        json_object_iter_init(&iter, json_node_get_object(node));
        bool first = true;
        while (json_object_iter_next(&iter, &key, &member)) {
            // Going through a string node lets json-glib quote and escape the key, so quotes or
            // backslashes in it cannot end the literal early.
            g_autoptr(JsonNode) keyNode = json_node_init_string(json_node_alloc(), key);
            text += first ? "" : ", ";
            text += jsonText(keyNode) + ": " + literalFor(member, arguments, next);
            first = false;
        }
        return text + "}";
    }
    case JSON_NODE_ARRAY: {
        std::string text = "[";
        JsonArray* array = json_node_get_array(node);
        for (guint index = 0; index < json_array_get_length(array); ++index) {
            text += index ? ", " : "";
            text += literalFor(json_array_get_element(array, index), arguments, next);
        }
        return text + "]";
    }
    case JSON_NODE_VALUE:
        if (json_node_get_value_type(node) == G_TYPE_STRING) {
            // The counter moves on with each string: {"a":["x",1]} gives {"a": [wendlowText0, 1]},
            // with "x" stored under wendlowText0.
            std::string name = "wendlowText" + std::to_string(next++);
            g_variant_builder_add(&arguments, "{sv}", name.c_str(), g_variant_new_string(json_node_get_string(node)));
            return name;
        }
        return jsonText(node);
    case JSON_NODE_NULL: break;
    }
    return "null";
}

}  // namespace

std::optional<std::string> payloadExpression(const std::string& json, GVariantBuilder& arguments) {
    g_autoptr(JsonNode) root = json_from_string(json.c_str(), nullptr);
    // Parsing comes before the first add, so text that does not parse leaves the builder
    // untouched.
    if (!root) return std::nullopt;
    int next = 0;
    return literalFor(root, arguments, next);
}

}  // namespace wendlow
