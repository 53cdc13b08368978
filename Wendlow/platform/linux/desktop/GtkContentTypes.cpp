/*
 * Builds the ContentType values that file panels filter by: one from any extension, named through
 * the MIME database, and a fixed one for WAV.
 */
#include "platform/linux/desktop/GtkContentTypes.h"

#include <gio/gio.h>

namespace wendlow {

std::optional<ContentType> contentTypeForFileExtension(const std::string& extension) {
    if (extension.empty() || extension.find_first_of("/*?[]") != std::string::npos) return std::nullopt;
    if (!g_utf8_validate(extension.data(), gssize(extension.size()), nullptr)) return std::nullopt;

    ContentType type;
    type.patterns.push_back("*." + extension);
    std::string fileName = "file." + extension;
    gboolean uncertain = FALSE;
    // No content is passed, so the guess rests on the made-up name alone, such as "file.wav".
    g_autofree char* guessed = g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain);
    if (guessed && !uncertain && !g_content_type_is_unknown(guessed)) {
        g_autofree char* description = g_content_type_get_description(guessed);
        if (description) type.name = description;
    }
    // Also reached when the guess was uncertain or unknown: an unrecognised "qqz" is named "QQZ".
    if (type.name.empty()) {
        g_autofree char* upper = g_utf8_strup(extension.c_str(), -1);
        type.name = upper;
    }
    return type;
}

ContentType wavAudioContentType() {
    return ContentType{"WAV", {"*.wav"}, {"audio/x-wav", "audio/wav", "audio/vnd.wave"}};
}

}  // namespace wendlow
