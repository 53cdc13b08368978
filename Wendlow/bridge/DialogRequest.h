#pragma once

#include <optional>
#include <string>

#include "platform/FilePanel.h"
#include "platform/Toolkit.h"

namespace wendlow {

// The kind of a dialog request body: the body must be a JSON object with exactly one member,
// "kind", whose value is text. Nothing for any other body.
std::optional<std::string> requestedKind(const std::string& bodyJson);

// One of the seven kinds the page may ask for.
bool isDialogKind(const std::string& kind);

// The panel for a kind.
FilePanel panelForKind(const std::string& kind, Toolkit& toolkit);

// A chosen path as the page gets it: text is UTF-8, so a path whose bytes are not (a name
// written in another encoding) cannot be given and becomes null, like a cancelled choice.
std::optional<std::string> pathAsText(const std::optional<std::string>& path);

// The folder a choice leaves the panels in: a chosen folder itself, the folder of a chosen file.
std::string folderOfChoice(const std::string& path, bool chosenIsFolder);

// The result event's detail, as JSON text: {"kind": kind, "path": path or null}.
std::string dialogResultPayload(const std::string& kind, const std::optional<std::string>& path);

}  // namespace wendlow
