/*
 * Turns the page's request for a file dialog into a panel description, and the user's choice back
 * into JSON for the page. The request body yields a kind, which has to be checked against the
 * known kinds before a panel is made, as the panel code itself refuses nothing. Once the panel has
 * closed, the chosen path is first checked to be text; the checked path then gives both the folder
 * to remember and the result payload.
 */
#include "bridge/DialogRequest.h"

#include <json-glib/json-glib.h>

#include "bridge/EventDetail.h"
#include "bridge/ScriptBody.h"
#include "platform/GLibHandles.h"

#include <array>
#include <memory>

namespace wendlow {
namespace {

constexpr std::array<const char*, 7> kKinds = {"directory",    "save_wav",       "audio_file",        "catalog_save",
                                               "catalog_file", "catalog_parent", "catalog_activation"};

}  // namespace

std::optional<std::string> requestedKind(const std::string& bodyJson) {
    JsonNodePtr kind = soleMemberOfScriptBody(bodyJson, "kind");
    // The type is tested before the string is read, so a number, null, array or object as the
    // value ends as no kind.
    if (!kind || !JSON_NODE_HOLDS_VALUE(kind.get()) || json_node_get_value_type(kind.get()) != G_TYPE_STRING)
        return std::nullopt;
    return std::string(json_node_get_string(kind.get()));
}

bool isDialogKind(const std::string& kind) {
    for (const char* known : kKinds)
        if (kind == known) return true;
    return false;
}

FilePanel panelForKind(const std::string& kind, Toolkit& toolkit) {
    FilePanel panel;
    if (kind == "directory" || kind == "audio_file" || kind == "catalog_file" || kind == "catalog_parent" ||
        kind == "catalog_activation") {
        panel.kind = PanelKind::Open;
        if (kind == "directory") panel.title = "选择本机音效文件夹";
        else if (kind == "catalog_parent") panel.title = "选择恢复副本的父文件夹";
        else if (kind == "catalog_activation") panel.title = "选择已有的恢复副本目录";
        else if (kind == "catalog_file") panel.title = "选择音效库备份文件";
        else panel.title = "选择新的音效文件";
        bool folders = kind == "directory" || kind == "catalog_parent" || kind == "catalog_activation";
        panel.canChooseDirectories = folders;
        panel.canChooseFiles = kind == "audio_file" || kind == "catalog_file";
        panel.allowsMultipleSelection = false;
        panel.canCreateDirectories = false;
        if (kind == "catalog_file") {
            std::vector<ContentType> types;
            // An extension the toolkit has no type for is left out, so the filter may hold fewer
            // than three types.
            for (const char* extension : {"sqlite", "sqlite3", "db"})
                if (auto type = toolkit.contentTypeForExtension(extension)) types.push_back(*type);
            panel.allowedContentTypes = types;
        }
        return panel;
    }

    panel.kind = PanelKind::Save;
    if (kind == "catalog_save") {
        panel.title = "保存新音效库备份（不会覆盖已有文件）";
        panel.nameFieldStringValue = "TESKAR_SOUND_音效库备份.sqlite";
        if (auto type = toolkit.contentTypeForExtension("sqlite")) panel.allowedContentTypes = std::vector{*type};
    } else {
        // Reached for "save_wav" and equally for a kind not named above, which is why isDialogKind
        // has to come first.
        panel.title = "保存音频选区";
        panel.nameFieldStringValue = "TESKAR 选区.wav";
        panel.allowedContentTypes = std::vector{toolkit.wavAudioType()};
    }
    return panel;
}

std::optional<std::string> pathAsText(const std::optional<std::string>& path) {
    // Validation by length also fails on a NUL byte, so a path that passes is not cut short when
    // it is later handed to the JSON builder as a C string.
    if (!path || !g_utf8_validate_len(path->data(), path->size(), nullptr)) return std::nullopt;
    return path;
}

std::string folderOfChoice(const std::string& path, bool chosenIsFolder) {
    if (chosenIsFolder) return path;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return path;
    // For "/a.wav" the part before the slash is empty, so the root is returned instead;
    // "/music/a.wav" gives "/music".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string dialogResultPayload(const std::string& kind, const std::optional<std::string>& path) {
    GObjectPtr<JsonBuilder> builder(json_builder_new_immutable());
    json_builder_begin_object(builder.get());
    json_builder_set_member_name(builder.get(), "kind");
    json_builder_add_string_value(builder.get(), kind.c_str());
    addTextOrNull(builder.get(), "path", path);
    json_builder_end_object(builder.get());
    return builtJsonText(builder.get());
}

}  // namespace wendlow
