/*
 * Holds the steps the event payloads share: adding a text member that may be null, and turning the
 * finished builder into a string.
 */
#include "bridge/EventDetail.h"

#include "platform/GLibHandles.h"

namespace wendlow {

void addTextOrNull(JsonBuilder* builder, const char* name, const std::optional<std::string>& text) {
    json_builder_set_member_name(builder, name);
    if (text) json_builder_add_string_value(builder, text->c_str());
    else json_builder_add_null_value(builder);
}

std::string builtJsonText(JsonBuilder* builder) {
    // The caller owns both the root node and the text; the handles free them after the return
    // value has been copied.
    GLibPtr<JsonNode> root(json_builder_get_root(builder));
    GLibPtr<char> text(json_to_string(root.get(), FALSE));
    return text.get();
}

}  // namespace wendlow
