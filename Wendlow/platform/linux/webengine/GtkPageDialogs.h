#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

namespace wendlow {

// A dialog the page asked for that WebKit would run itself, shown instead as a window of our
// own: transient for the page's window, not modal and without a loop of its own, so that
// nothing it does can hold the event loop or take the input away from a quit. It answers
// WebKit once: when the user answers it, or as dismissed when it goes before that.
class GtkPageDialog {
public:
    virtual ~GtkPageDialog() = default;
    // Still up, not answered.
    virtual bool isOpen() const = 0;
    // The dialog's window while it is up.
    virtual GtkWindow* window() const = 0;
};

// Runs once, when the dialog has gone, answered or not.
using PageDialogEnded = std::function<void()>;

// The print dialog of `operation` (its settings and page setup to start from): Print prints
// the page with the printer, settings and page setup chosen; Cancel, closing the dialog or
// its end print nothing.
std::unique_ptr<GtkPageDialog> showPrintDialog(WebKitPrintOperation* operation, GtkWindow* parent,
                                               PageDialogEnded ended);

// The colour chooser of a colour input, starting from its colour: Select gives the input the
// colour chosen; Cancel, closing the dialog or its end leave the input as it was. When WebKit
// ends the request itself (the input is gone), the dialog goes.
std::unique_ptr<GtkPageDialog> showColorDialog(WebKitColorChooserRequest* request, GtkWindow* parent,
                                               PageDialogEnded ended);

}  // namespace wendlow
