#pragma once

#include <gtk/gtk.h>

#include <list>
#include <memory>

#include "GtkObjectPtr.h"
#include "platform/FilePanel.h"

namespace wendlow {

// The file chooser for a panel description, not yet shown: modal, transient for `parent`.
//   Open: a folder chooser when folders and not files can be chosen, else a file chooser.
//   Save: a save chooser that proposes the name and asks before replacing a file.
//   Content types: one filter that admits all of them (patterns and MIME types), or no
//   filter when none is given or the list is empty (nothing restricted).
// Settings left unset stay at GTK's defaults.
GObjectPtr<GtkFileChooserNative> makeFileChooser(GtkWindow* parent, const FilePanel& panel);

// The file-chooser sheets of one window. A GtkFileChooserNative uses the desktop portal
// where GTK is told to, and otherwise a GtkFileChooserDialog.
class GtkFileSheets {
public:
    GtkFileSheets() = default;
    ~GtkFileSheets() { dismissAll(); }
    GtkFileSheets(const GtkFileSheets&) = delete;
    GtkFileSheets& operator=(const GtkFileSheets&) = delete;

    // Shows the chooser; `completion` runs once, on the main thread, when it is answered:
    // OK with the chosen item's URI when accepted, Cancel without one otherwise.
    void begin(GtkWindow* parent, const FilePanel& panel, PanelCompletion completion);
    bool any() const { return !sheets_.empty(); }
    // Takes down the sheets still up; their completions never run.
    void dismissAll();

private:
    struct Sheet {
        GtkFileSheets* owner;
        GObjectPtr<GtkFileChooserNative> chooser;
        PanelCompletion completion;
    };
    static void onResponse(GtkNativeDialog* dialog, gint response, Sheet* sheet);

    std::list<std::unique_ptr<Sheet>> sheets_;
};

}  // namespace wendlow
