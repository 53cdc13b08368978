/*
 * Describes the panel for a file input of the page and turns the panel's answer into local paths.
 */
#include "bridge/FileInputPanel.h"

#include "platform/Url.h"

namespace wendlow {

FilePanel panelForFileInput(const OpenPanelParameters& parameters) {
    FilePanel panel;
    panel.kind = PanelKind::Open;
    panel.title = "选择文件";
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = parameters.allowsMultipleSelection;
    panel.canCreateDirectories = false;
    // Without accepted types the filter stays unset; otherwise a single content type carries the
    // whole list of MIME types.
    if (!parameters.mimeTypes.empty())
        panel.allowedContentTypes = std::vector{ContentType{"", {}, parameters.mimeTypes}};
    return panel;
}

std::optional<std::vector<std::string>> chosenPaths(const PanelResult& result) {
    if (result.response != kModalResponseOK) return std::nullopt;
    std::vector<std::string> urls = result.urls;
    // An answer may carry only the single URL, which then counts as a list of one.
    if (urls.empty() && result.url) urls.push_back(*result.url);
    std::vector<std::string> paths;
    for (const std::string& text : urls) {
        auto url = Url::parse(text);
        // A URL that does not parse or has no file path is skipped, and the others are still used.
        if (!url) continue;
        if (auto path = url->filePath()) paths.push_back(*path);
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

}  // namespace wendlow
