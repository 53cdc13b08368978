/*
 * Builds a GTK file chooser from a panel description and runs such choosers as sheets that answer
 * through a completion. A sheet's record goes into the list before its chooser is shown, and its
 * address is the data of the "response" signal. An answer leads to the handler, which completes
 * the chosen name where a suffix is required, takes the record out of the list and then calls the
 * completion. Whoever takes a record out must disconnect the signal before the record is freed,
 * since the handler would otherwise read freed memory.
 */
#include "platform/linux/desktop/GtkFilePanel.h"

#include <optional>
#include <string>
#include <vector>

namespace wendlow {

namespace {

// Unset choices count as files yes, folders no. A panel that allows both gets the OPEN action, as
// SELECT_FOLDER would leave no way to pick a file.
GtkFileChooserAction actionFor(const FilePanel& panel) {
    if (panel.kind == PanelKind::Save) return GTK_FILE_CHOOSER_ACTION_SAVE;
    bool folders = panel.canChooseDirectories.value_or(false);
    bool files = panel.canChooseFiles.value_or(true);
    return folders && !files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

// One filter for all the types, so that every allowed file shows at once. Its name is the
// type's name and patterns for one type, the patterns for several (the MIME types where the
// types have no patterns).
GtkFileFilter* filterFor(const std::vector<ContentType>& types) {
    // The new filter has a floating reference, which the chooser takes over when the filter is
    // added; nothing here has to release it.
    GtkFileFilter* filter = gtk_file_filter_new();
    std::vector<std::string> patterns;
    for (const ContentType& type : types) {
        for (const std::string& pattern : type.patterns) {
            // The filter gets the widened glob while the name keeps the pattern as written, so the
            // user reads "*.db" and not "*.[dD][bB]".
            gtk_file_filter_add_pattern(filter, anyCasePattern(pattern).c_str());
            patterns.push_back(pattern);
        }
        for (const std::string& mime : type.mimeTypes) gtk_file_filter_add_mime_type(filter, mime.c_str());
    }
    std::vector<std::string> mimeTypes;
    for (const ContentType& type : types)
        mimeTypes.insert(mimeTypes.end(), type.mimeTypes.begin(), type.mimeTypes.end());
    std::string name = join(patterns.empty() ? mimeTypes : patterns, ", ");
    // A single type named "Audio" with the pattern "*.wav" shows as "Audio (*.wav)".
    if (types.size() == 1 && !types.front().name.empty()) name = types.front().name + " (" + name + ")";
    gtk_file_filter_set_name(filter, name.c_str());
    return filter;
}

// ".wav" for "*.wav"; nothing for a pattern that is not one extension.
std::optional<std::string> suffixOf(const std::string& pattern) {
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return std::nullopt;
    // The search starts after the leading "*.", whose own star would otherwise match. A further
    // dot is allowed: "*.tar.gz" gives ".tar.gz".
    if (pattern.find_first_of("*?[]/", 2) != std::string::npos) return std::nullopt;
    return pattern.substr(1);
}

// Keeps the order of the types and their patterns, because nameWithRequiredSuffix appends the
// first entry. An empty result makes chosenUri leave the name alone.
std::vector<std::string> requiredSuffixesFor(const FilePanel& panel) {
    std::vector<std::string> suffixes;
    if (panel.kind != PanelKind::Save || !panel.allowedContentTypes) return suffixes;
    for (const ContentType& type : *panel.allowedContentTypes)
        for (const std::string& pattern : type.patterns)
            if (auto suffix = suffixOf(pattern)) suffixes.push_back(*suffix);
    return suffixes;
}

// Compares the last suffix.size() bytes after case folding: for "H.WAV" and ".wav" that is ".WAV"
// against ".wav", a match. The length check keeps the pointer inside the text.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    g_autofree char* end = g_utf8_casefold(text.c_str() + (text.size() - suffix.size()), -1);
    g_autofree char* wanted = g_utf8_casefold(suffix.c_str(), -1);
    return end && wanted && std::string(end) == wanted;
}

}  // namespace

std::string anyCasePattern(const std::string& pattern) {
    std::string glob;
    for (char c : pattern) {
        // Only ASCII letters are widened, so digits, wildcards and the bytes of multi-byte UTF-8
        // characters pass through: "*.mp3" gives "*.[mM][pP]3".
        if (g_ascii_isalpha(c)) {
            glob += '[';
            glob += g_ascii_tolower(c);
            glob += g_ascii_toupper(c);
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

std::string nameWithRequiredSuffix(const std::string& name, const std::vector<std::string>& suffixes) {
    if (suffixes.empty()) return name;
    // The name must be longer than the suffix, so that something stands before it: ".wav" alone
    // becomes ".wav.wav".
    for (const std::string& suffix : suffixes)
        if (name.size() > suffix.size() && endsWithIgnoringCase(name, suffix)) return name;
    return name + suffixes.front();
}

GObjectPtr<GtkFileChooserNative> makeFileChooser(GtkWindow* parent, const FilePanel& panel) {
    // The null labels leave the texts of the accept and cancel buttons to GTK. The constructor
    // hands its reference to the caller, so it is adopted and not retained.
    GObjectPtr<GtkFileChooserNative> chooser =
        adoptObject(gtk_file_chooser_native_new(panel.title.c_str(), parent, actionFor(panel), nullptr, nullptr));
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), FALSE);

    if (panel.kind == PanelKind::Open && panel.allowsMultipleSelection) {
        gtk_file_chooser_set_select_multiple(fileChooser, *panel.allowsMultipleSelection);
    }
    if (panel.canCreateDirectories) gtk_file_chooser_set_create_folders(fileChooser, *panel.canCreateDirectories);
    if (panel.kind == PanelKind::Save) {
        // A save panel of this desktop asks before it replaces an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(fileChooser, TRUE);
        if (panel.nameFieldStringValue)
            gtk_file_chooser_set_current_name(fileChooser, panel.nameFieldStringValue->c_str());
    }
    // An empty list must add no filter, because a GtkFileFilter without rules accepts no file at
    // all.
    if (panel.allowedContentTypes && !panel.allowedContentTypes->empty()) {
        gtk_file_chooser_add_filter(fileChooser, filterFor(*panel.allowedContentTypes));
    }
    if (panel.directory) gtk_file_chooser_set_current_folder(fileChooser, panel.directory->c_str());
    return chooser;
}

void GtkFileSheets::dismissAll() {
    // The records move to a local list first, so any() is already false while the dialogs go down.
    // A moved-from list has no guaranteed content, hence the clear.
    std::list<std::unique_ptr<Sheet>> dismissed = std::move(sheets_);
    sheets_.clear();
    for (auto& sheet : dismissed) {
        g_signal_handlers_disconnect_by_data(sheet->chooser.get(), sheet.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(sheet->chooser.get()));
    }
}

void GtkFileSheets::cancelAll() {
    std::list<std::unique_ptr<Sheet>> cancelled = std::move(sheets_);
    sheets_.clear();
    for (auto& sheet : cancelled) {
        g_signal_handlers_disconnect_by_data(sheet->chooser.get(), sheet.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(sheet->chooser.get()));
    }
    // Completions run in a second pass, once all the dialogs are down. One that begins a new sheet
    // adds it to the emptied sheets_, which this loop does not walk.
    for (auto& sheet : cancelled) {
        PanelCompletion completion = std::move(sheet->completion);
        if (completion) completion(PanelResult{kModalResponseCancel, std::nullopt});
    }
}

void GtkFileSheets::begin(GtkWindow* parent, const FilePanel& panel, PanelCompletion completion) {
    auto sheet = std::make_unique<Sheet>(
        Sheet{this, makeFileChooser(parent, panel), std::move(completion), requiredSuffixesFor(panel)});
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(sheet->chooser.get());
    // The handler's data is the Sheet itself. It sits behind a unique_ptr, so its address stays
    // the same when the pointer moves into the list and when other entries come and go.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), sheet.get());
    sheets_.push_back(std::move(sheet));
    gtk_native_dialog_show(dialog);
}

// The chosen file, with the suffix the panel requires; nothing when the chooser must ask
// again (the file of the completed name exists: it comes back with that name).
std::optional<std::string> GtkFileSheets::chosenUri(GtkNativeDialog* dialog, const Sheet& sheet) {
    g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    // An empty string means accepted but without a usable URI, and the caller then answers OK with
    // no url. That differs from nullopt, which means no answer yet.
    if (!file) return std::string();
    g_autofree char* name = g_file_get_basename(file);
    if (name && !sheet.requiredSuffixes.empty()) {
        std::string completed = nameWithRequiredSuffix(name, sheet.requiredSuffixes);
        if (completed != name) {
            g_autoptr(GFile) parent = g_file_get_parent(file);
            g_autoptr(GFile) renamed = parent ? g_file_get_child(parent, completed.c_str()) : nullptr;
            if (!renamed) return std::string();
            // GTK has asked about replacing "x.mp3", not about "x.mp3.wav", so a file of the
            // completed name is looked for here. When the chooser is accepted again with that
            // name, the name needs no completing and this branch is skipped.
            if (g_file_query_exists(renamed, nullptr)) {
                g_autofree char* display = g_filename_display_name(completed.c_str());
                // The chooser expects UTF-8, while a file name on disk may be in another encoding.
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), display);
                // A native dialog is already hidden when it emits its response, so it has to be
                // shown again.
                gtk_native_dialog_show(dialog);
                return std::nullopt;
            }
            g_autofree char* uri = g_file_get_uri(renamed);
            return std::string(uri ? uri : "");
        }
    }
    g_autofree char* uri = g_file_get_uri(file);
    return std::string(uri ? uri : "");
}

std::vector<std::string> GtkFileSheets::chosenUris(GtkNativeDialog* dialog) {
    std::vector<std::string> uris;
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* each = files; each; each = each->next) {
        g_autofree char* uri = g_file_get_uri(G_FILE(each->data));
        if (uri) uris.emplace_back(uri);
    }
    // The list and the reference on each file belong to the caller.
    g_slist_free_full(files, g_object_unref);
    return uris;
}

// Handles any answer to one chooser. Unless the chooser is asked again, the record leaves the list
// here, so that the completion already finds any() without it.
void GtkFileSheets::onResponse(GtkNativeDialog* dialog, gint response, Sheet* sheet) {
    GtkFileSheets* owner = sheet->owner;
    std::optional<std::string> accepted;
    if (response == GTK_RESPONSE_ACCEPT) {
        accepted = chosenUri(dialog, *sheet);
        if (!accepted) return;  // asked again
    }
    std::unique_ptr<Sheet> answered;
    for (auto it = owner->sheets_.begin(); it != owner->sheets_.end(); ++it) {
        if (it->get() == sheet) {
            answered = std::move(*it);
            owner->sheets_.erase(it);
            break;
        }
    }
    if (!answered) return;
    g_signal_handlers_disconnect_by_data(dialog, sheet);

    PanelResult result;
    if (accepted) {
        result.response = kModalResponseOK;
        if (!accepted->empty()) result.url = *accepted;
        // Read while the chooser is still held; its reference is given to the idle callback below.
        if (gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog))) result.urls = chosenUris(dialog);
    }
    // The chooser is still emitting this signal: let go of it once the loop is idle.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, answered->chooser.release(),
        g_object_unref);
    // The completion is moved out and the record freed before the call. Since neither the record
    // nor its owner is touched afterwards, the completion may begin another sheet or destroy the
    // owner.
    PanelCompletion completion = std::move(answered->completion);
    answered.reset();
    if (completion) completion(std::move(result));
}

}  // namespace wendlow
