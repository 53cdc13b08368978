#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/FilePanel.h"
#include "platform/WebView.h"

namespace wendlow {

// The open panel for a file input of the page: files, not folders, one or several as the
// input allows, filtered by the types it accepts.
FilePanel panelForFileInput(const OpenPanelParameters& parameters);

// The local paths a panel's answer chose, in order; nothing when it was cancelled or chose
// nothing local. The page gets files, not text: a name in another encoding is a file too.
std::optional<std::vector<std::string>> chosenPaths(const PanelResult& result);

}  // namespace wendlow
