/*
 * Checks the files and folders that cross between the page and the desktop, and builds the JSON
 * that tells the page about them. Incoming drops are filtered: URIs that are not usable local
 * paths fall out and the others go on to a payload. Requests from the page are all or nothing: the
 * body is first parsed into paths by their text alone, then those paths are checked against the
 * file system, and one bad path refuses the whole request. The payload builders share one helper
 * for the "paths" array.
 */
#include "bridge/FileTransfer.h"

#include <json-glib/json-glib.h>

#include "bridge/EventDetail.h"
#include "bridge/ScriptBody.h"
#include "platform/GLibHandles.h"

#include <string_view>

namespace wendlow {
namespace {

std::optional<std::string> localPath(const std::string& uri) {
    // c_str() ends at the first NUL, so without this test GLib would convert only the front part
    // of the URI.
    if (uri.find('\0') != std::string::npos) return std::nullopt;
    char* host = nullptr;
    GLibPtr<char> path(g_filename_from_uri(uri.c_str(), &host, nullptr));
    // GLib allocates the host name for the caller to free; it stays null when the URI names no
    // host, which the test below takes as this machine.
    GLibPtr<char> hostName(host);
    if (!path) return std::nullopt;
    if (host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    std::string result = path.get();
    if (result.empty() || result.front() != '/') return std::nullopt;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    // Percent-encoding can stand for arbitrary bytes, so the decoded path may not be UTF-8 even
    // when the URI is plain ASCII.
    if (!g_utf8_validate_len(result.data(), result.size(), nullptr)) return std::nullopt;
    return result;
}

// "/" or "/a/b": no ".", "..", empty part, separator at the end or NUL.
bool isNormalAbsolutePath(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
    if (path == "/") return true;
    std::size_t start = 1;
    while (true) {
        std::size_t end = path.find('/', start);
        // Takes the text between two separators, or up to the end for the last part. "/a/b" gives
        // "a" and "b"; "/a//b" and "/a/" each give an empty part, which is refused.
        std::string_view part(path.data() + start, (end == std::string::npos ? path.size() : end) - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Expects an object already begun on the builder and leaves it open, so callers can add further
// members before ending it.
void addPaths(JsonBuilder* builder, const std::vector<std::string>& paths) {
    json_builder_set_member_name(builder, "paths");
    json_builder_begin_array(builder);
    for (const std::string& path : paths) json_builder_add_string_value(builder, path.c_str());
    json_builder_end_array(builder);
}

// {"paths": [...], "<name>": flag}
std::string pathsWithFlag(const std::vector<std::string>& paths, const char* name, bool flag) {
    GObjectPtr<JsonBuilder> builder(json_builder_new_immutable());
    json_builder_begin_object(builder.get());
    addPaths(builder.get(), paths);
    json_builder_set_member_name(builder.get(), name);
    json_builder_add_boolean_value(builder.get(), flag);
    json_builder_end_object(builder.get());
    return builtJsonText(builder.get());
}

}  // namespace

std::vector<std::string> droppedPaths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris)
        if (auto path = localPath(uri)) paths.push_back(std::move(*path));
    return paths;
}

std::string openEventPayload(const std::vector<std::string>& paths) {
    GObjectPtr<JsonBuilder> builder(json_builder_new_immutable());
    json_builder_begin_object(builder.get());
    addPaths(builder.get(), paths);
    json_builder_end_object(builder.get());
    return builtJsonText(builder.get());
}

std::string dropEventPayload(const std::vector<std::string>& paths, double x, double y) {
    GObjectPtr<JsonBuilder> builder(json_builder_new_immutable());
    json_builder_begin_object(builder.get());
    addPaths(builder.get(), paths);
    json_builder_set_member_name(builder.get(), "x");
    json_builder_add_double_value(builder.get(), x);
    json_builder_set_member_name(builder.get(), "y");
    json_builder_add_double_value(builder.get(), y);
    json_builder_end_object(builder.get());
    return builtJsonText(builder.get());
}

std::optional<std::vector<std::string>> requestedPaths(const std::string& bodyJson) {
    JsonNodePtr member = soleMemberOfScriptBody(bodyJson, "paths");
    if (!member || !JSON_NODE_HOLDS_ARRAY(member.get())) return std::nullopt;
    // The array and its elements belong to the member node, which therefore has to live until the
    // paths are copied.
    JsonArray* array = json_node_get_array(member.get());
    const guint length = json_array_get_length(array);
    // An empty list is refused here, so a request that passes names at least one path.
    if (length == 0 || length > kMaximumDragPaths) return std::nullopt;

    std::vector<std::string> paths;
    paths.reserve(length);
    for (guint index = 0; index < length; ++index) {
        JsonNode* element = json_array_get_element(array, index);
        if (!JSON_NODE_HOLDS_VALUE(element) || json_node_get_value_type(element) != G_TYPE_STRING) return std::nullopt;
        std::string path = json_node_get_string(element);
        if (!isNormalAbsolutePath(path)) return std::nullopt;
        paths.push_back(std::move(path));
    }
    return paths;
}

bool isKernelFileSystemPath(const std::string& path) {
    for (const char* root : {"/proc", "/sys"}) {
        const std::size_t length = std::char_traits<char>::length(root);
        // The character after the root must be a separator or the end: "/proc" and "/proc/1"
        // match, "/process" does not.
        if (path.compare(0, length, root) == 0 && (path.size() == length || path[length] == '/')) return true;
    }
    return false;
}

bool areLocalFilesOrFolders(const std::vector<std::string>& paths, const FileSystem& fileSystem) {
    for (const std::string& path : paths) {
        // Symbolic links are resolved before the tests, so a link in a home folder that leads into
        // /proc is refused by its target. A path that cannot be resolved is refused too.
        std::optional<std::string> real = fileSystem.realPath(path);
        if (!real || isKernelFileSystemPath(*real)) return false;
        // Sockets, pipes and device nodes are neither regular files nor folders and end here.
        if (!fileSystem.isRegularFile(*real) && !fileSystem.isDirectory(*real)) return false;
    }
    return true;
}

std::string dragEndPayload(const std::vector<std::string>& paths, bool dropped) {
    return pathsWithFlag(paths, "dropped", dropped);
}

std::string revealPayload(const std::vector<std::string>& paths, bool shown) {
    return pathsWithFlag(paths, "shown", shown);
}

}  // namespace wendlow
