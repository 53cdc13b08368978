#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// A file type, expressed the way this desktop's file choosers filter.
struct ContentType {
    std::string name;
    std::vector<std::string> patterns;   // "*.sqlite"
    std::vector<std::string> mimeTypes;  // "audio/x-wav"
    friend bool operator==(const ContentType&, const ContentType&) = default;
};

enum class PanelKind { Open, Save };

// An open or save panel. Settings left unset stay at the toolkit's defaults.
struct FilePanel {
    PanelKind kind = PanelKind::Open;
    std::string title;
    std::optional<bool> canChooseDirectories;
    std::optional<bool> canChooseFiles;
    std::optional<bool> allowsMultipleSelection;
    std::optional<bool> canCreateDirectories;
    std::optional<std::string> nameFieldStringValue;
    std::optional<std::vector<ContentType>> allowedContentTypes;
    std::optional<std::string> directory;  // the folder the panel starts in
};

inline constexpr int kModalResponseOK = 1;
inline constexpr int kModalResponseCancel = 0;

struct PanelResult {
    int response = kModalResponseCancel;
    std::optional<std::string> url;  // the chosen item's URL, when there is one
    // Every chosen item's URL, in order, when several may be chosen (url is the first).
    std::vector<std::string> urls = {};
};

using PanelCompletion = std::function<void(PanelResult)>;

}  // namespace wendlow
