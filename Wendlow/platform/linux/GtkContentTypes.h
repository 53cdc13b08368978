#pragma once

#include <optional>
#include <string>

#include "platform/FilePanel.h"

namespace wendlow {

// The file type of a file-name extension: the pattern "*.<extension>", and the MIME type
// the shared MIME database gives that extension when it knows one. Named after the MIME
// type's description when there is one, otherwise after the extension. Nothing for an
// extension that cannot name a file ending (empty, or with a separator or wildcard).
std::optional<ContentType> contentTypeForFileExtension(const std::string& extension);

// WAV audio: "*.wav" and the MIME names WAV files go by.
ContentType wavAudioContentType();

}  // namespace wendlow
