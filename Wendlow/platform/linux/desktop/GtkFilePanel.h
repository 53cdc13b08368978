#pragma once

#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FilePanel.h"
#include "platform/GLibHandles.h"

namespace wendlow {

// The file chooser for a panel description, not yet shown: modal, transient for `parent`.
//   Open: a folder chooser when folders and not files can be chosen, else a file chooser.
//   Save: a save chooser that proposes the name and asks before replacing a file.
//   Content types: one filter that admits all of them (patterns and MIME types), or no
//   filter when none is given or the list is empty (nothing restricted). Patterns match
//   file names in any letter case ("*.db" admits "H.DB").
//   Directory: the folder it starts in (a path); without one, GTK's choice ("Recent").
//   Not modal: it holds no grab (GtkMainWindow keeps its content from input meanwhile).
// Settings left unset stay at GTK's defaults.
GObjectPtr<GtkFileChooserNative> makeFileChooser(GtkWindow* parent, const FilePanel& panel);

// A case-insensitive glob for a pattern: "*.db" gives "*.[dD][bB]".
std::string anyCasePattern(const std::string& pattern);

// A name a save panel with these suffixes gives back for `name`: as it is when it ends in
// one of them (in any letter case), otherwise with the first appended. No suffixes: as it is.
std::string nameWithRequiredSuffix(const std::string& name, const std::vector<std::string>& suffixes);

// The file-chooser sheets of one window. A GtkFileChooserNative uses the desktop portal
// where GTK is told to, and otherwise a GtkFileChooserDialog.
class GtkFileSheets {
public:
    GtkFileSheets() = default;
    ~GtkFileSheets() { dismissAll(); }
    GtkFileSheets(const GtkFileSheets&) = delete;
    GtkFileSheets& operator=(const GtkFileSheets&) = delete;

    // Shows the chooser; `completion` runs once, on the main thread, when it is answered:
    // OK with the chosen item's URI when accepted (with all of them, in `urls`, where
    // several may be chosen), Cancel without one otherwise.
    // A save panel with content types gives a name that ends in one of their extensions:
    // the first is appended to a name that has none of them ("x.mp3" becomes "x.mp3.wav").
    // When a file of the appended name exists, the chooser comes back with that name, so
    // that it asks before replacing the file as it does for a name typed in full.
    void begin(GtkWindow* parent, const FilePanel& panel, PanelCompletion completion);
    bool any() const { return !sheets_.empty(); }
    // Takes down the sheets still up; their completions never run.
    void dismissAll();
    // Takes down the sheets still up; each completion runs, with Cancel.
    void cancelAll();

private:
    struct Sheet {
        GtkFileSheets* owner;
        GObjectPtr<GtkFileChooserNative> chooser;
        PanelCompletion completion;
        std::vector<std::string> requiredSuffixes;  // save panels: ".wav"; empty: any name
    };
    static void onResponse(GtkNativeDialog* dialog, gint response, Sheet* sheet);
    static std::optional<std::string> chosenUri(GtkNativeDialog* dialog, const Sheet& sheet);
    static std::vector<std::string> chosenUris(GtkNativeDialog* dialog);

    std::list<std::unique_ptr<Sheet>> sheets_;
};

}  // namespace wendlow
