/*
 * Turns a FilePanel description into a native GTK file chooser and runs choosers as sheets that
 * answer through a completion. `begin` builds the chooser, stores it with its completion in a
 * Sheet and shows it without blocking. The sheet then leaves the list in one of two ways:
 * `onResponse` delivers the user's answer, or `dismissAll` destroys the dialog and drops the
 * completion uncalled. The list owns the sheets, and the signal handler holds only a bare pointer
 * to its own.
 */
#include "GtkFilePanel.h"

#include <string>
#include <vector>

namespace wendlow {

namespace {

GtkFileChooserAction actionFor(const FilePanel& panel) {
    if (panel.kind == PanelKind::Save) return GTK_FILE_CHOOSER_ACTION_SAVE;
    bool folders = panel.canChooseDirectories.value_or(false);
    bool files = panel.canChooseFiles.value_or(true);
    // A GTK chooser picks either files or folders. Folder mode is used only when files are ruled
    // out, so a panel that allows both opens files, as does one that sets neither.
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
// type's name and patterns for one type, the patterns for several.
GtkFileFilter* filterFor(const std::vector<ContentType>& types) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::vector<std::string> patterns;
    for (const ContentType& type : types) {
        for (const std::string& pattern : type.patterns) {
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            patterns.push_back(pattern);
        }
        for (const std::string& mime : type.mimeTypes) gtk_file_filter_add_mime_type(filter, mime.c_str());
    }
    std::string name = join(patterns, ", ");
    // A single type named "WAV" with the pattern "*.wav" shows as "WAV (*.wav)"; two types show as
    // "*.wav, *.mp3".
    if (types.size() == 1 && !types.front().name.empty()) name = types.front().name + " (" + name + ")";
    gtk_file_filter_set_name(filter, name.c_str());
    return filter;
}

}  // namespace

GObjectPtr<GtkFileChooserNative> makeFileChooser(GtkWindow* parent, const FilePanel& panel) {
    GObjectPtr<GtkFileChooserNative> chooser = adoptObject(
        gtk_file_chooser_native_new(panel.title.c_str(), parent, actionFor(panel), nullptr, nullptr));
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);

    if (panel.kind == PanelKind::Open && panel.allowsMultipleSelection) {
        gtk_file_chooser_set_select_multiple(fileChooser, *panel.allowsMultipleSelection);
    }
    if (panel.canCreateDirectories) gtk_file_chooser_set_create_folders(fileChooser, *panel.canCreateDirectories);
    if (panel.kind == PanelKind::Save) {
        // A save panel of this desktop asks before it replaces an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(fileChooser, TRUE);
        if (panel.nameFieldStringValue) gtk_file_chooser_set_current_name(fileChooser, panel.nameFieldStringValue->c_str());
    }
    if (panel.allowedContentTypes && !panel.allowedContentTypes->empty()) {
        // The filter is created with a floating reference, which the chooser takes over, so it
        // isn't released here.
        gtk_file_chooser_add_filter(fileChooser, filterFor(*panel.allowedContentTypes));
    }
    return chooser;
}

void GtkFileSheets::dismissAll() {
    // The list is emptied before any dialog is destroyed, so code that runs during the destruction
    // finds no sheet left in it.
    std::list<std::unique_ptr<Sheet>> dismissed = std::move(sheets_);
    sheets_.clear();
    for (auto& sheet : dismissed) {
        // Disconnected first, so that destroying the dialog can't reach `onResponse` with a sheet
        // that is on its way out.
        g_signal_handlers_disconnect_by_data(sheet->chooser.get(), sheet.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(sheet->chooser.get()));
    }
}

void GtkFileSheets::begin(GtkWindow* parent, const FilePanel& panel, PanelCompletion completion) {
    auto sheet = std::make_unique<Sheet>(Sheet{this, makeFileChooser(parent, panel), std::move(completion)});
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(sheet->chooser.get());
    // The handler receives the Sheet's address. It stays valid when the unique_ptr moves into the
    // list, since the object itself stays where it is on the heap.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), sheet.get());
    sheets_.push_back(std::move(sheet));
    // Shown last, when the handler is connected and the sheet is in the list, so that a response
    // finds both.
    gtk_native_dialog_show(dialog);
}

void GtkFileSheets::onResponse(GtkNativeDialog* dialog, gint response, Sheet* sheet) {
    GtkFileSheets* owner = sheet->owner;
    std::unique_ptr<Sheet> answered;
    for (auto it = owner->sheets_.begin(); it != owner->sheets_.end(); ++it) {
        if (it->get() == sheet) {
            // Taking the sheet out of the list makes this call its sole owner, so it is answered
            // at most once and a later `dismissAll` can't destroy it as well.
            answered = std::move(*it);
            owner->sheets_.erase(it);
            break;
        }
    }
    if (!answered) return;
    g_signal_handlers_disconnect_by_data(dialog, sheet);

    PanelResult result;
    // Any other response, such as cancelling or closing the dialog, passes on the result as it was
    // constructed, so the completion is called in that case too.
    if (response == GTK_RESPONSE_ACCEPT) {
        result.response = kModalResponseOK;
        g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        if (file) {
            g_autofree char* uri = g_file_get_uri(file);
            if (uri) result.url = std::string(uri);
        }
    }
    // The chooser is still emitting this signal: let go of it once the loop is idle.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, answered->chooser.release(),
        g_object_unref);
    // The completion is moved out and the sheet freed before the call. It may begin another sheet
    // or dismiss all of them, and nothing here touches the owner afterwards.
    PanelCompletion completion = std::move(answered->completion);
    answered.reset();
    if (completion) completion(std::move(result));
}

}  // namespace wendlow
