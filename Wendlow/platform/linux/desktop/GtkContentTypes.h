#pragma once

#include <optional>
#include <string>

#include "platform/FilePanel.h"

namespace wendlow {

// The file type of a file-name extension: the pattern "*.<extension>" alone, so that files
// are told by their name and never by their content (a MIME type would also admit files
// without the extension whose content looks like it). Named after the description of the
// type the shared MIME database gives the extension, otherwise after the extension. Nothing for an
// extension that cannot name a file ending (empty, or with a separator or wildcard).
std::optional<ContentType> contentTypeForFileExtension(const std::string& extension);

// WAV audio: "*.wav" and the MIME names WAV files go by.
ContentType wavAudioContentType();

}  // namespace wendlow
