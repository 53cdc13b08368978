/*
 * Builds the text with JSON-GLib, which escapes quotes and backslashes in a path; order and
 * duplicates stay, and no paths give an empty array.
 */
#include "bridge/OpenedFiles.h"

#include <json-glib/json-glib.h>

#include "platform/GLibHandles.h"

namespace wendlow {

std::string openEventPayload(const std::vector<std::string>& paths) {
    GObjectPtr<JsonBuilder> builder(json_builder_new_immutable());
    json_builder_begin_object(builder.get());
    json_builder_set_member_name(builder.get(), "paths");
    json_builder_begin_array(builder.get());
    for (const std::string& path : paths) json_builder_add_string_value(builder.get(), path.c_str());
    json_builder_end_array(builder.get());
    json_builder_end_object(builder.get());
    GLibPtr<JsonNode> root(json_builder_get_root(builder.get()));
    GLibPtr<char> text(json_to_string(root.get(), FALSE));
    // The returned string copies the text before `text` frees it.
    return text.get();
}

}  // namespace wendlow
