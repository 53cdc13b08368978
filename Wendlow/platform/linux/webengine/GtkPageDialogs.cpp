#include "platform/linux/webengine/GtkPageDialogs.h"

#include <gtk/gtkunixprint.h>

#include <utility>

#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

constexpr const char* kPrintTitle = "打印";
constexpr const char* kColorTitle = "选择颜色";

// What the print and colour dialogs share: the window, its one answer, its end.
class DialogWindow : public GtkPageDialog {
public:
    bool isOpen() const override { return dialog_ != nullptr; }
    GtkWindow* window() const override { return dialog_ ? GTK_WINDOW(dialog_.get()) : nullptr; }

protected:
    DialogWindow(GtkWidget* dialog, GtkWindow* parent, PageDialogEnded ended)
        : dialog_(retainObject(dialog)), ended_(std::move(ended)) {
        GtkWindow* window = GTK_WINDOW(dialog);
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_modal(window, FALSE);
        g_signal_connect(dialog, "response", G_CALLBACK(onResponse), this);
        g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), this);
    }
    // Each kind takes its dialog down in its own destructor, while it can still answer.
    ~DialogWindow() override = default;

    void show() { gtk_window_present(GTK_WINDOW(dialog_.get())); }

    // The user's answer: a response of the dialog. Runs at most once.
    virtual void answer(GtkWidget* dialog, int response) = 0;
    // The dialog goes unanswered (taken down, or its window destroyed with its parent).
    virtual void dismiss() = 0;

    // Takes the window away once it has answered or been dismissed.
    virtual void close(GtkWidget* dialog) { gtk_widget_destroy(dialog); }

    void takeDown() {
        if (!dialog_) return;
        GObjectPtr<GtkWidget> dialog = std::move(dialog_);
        g_signal_handlers_disconnect_by_data(dialog.get(), this);
        close(dialog.get());
        dismiss();
        end();
    }

private:
    void end() {
        if (PageDialogEnded ended = std::move(ended_)) ended();
    }

    static void onResponse(GtkWidget* dialog, int response, DialogWindow* self) {
        GObjectPtr<GtkWidget> answered = std::move(self->dialog_);
        g_signal_handlers_disconnect_by_data(dialog, self);
        self->answer(dialog, response);
        self->close(dialog);
        self->end();
    }

    static void onDestroy(GtkWidget*, DialogWindow* self) { self->takeDown(); }

protected:
    GObjectPtr<GtkWidget> dialog_;

private:
    PageDialogEnded ended_;
};

// GTK 3's print dialog cannot go away while an accessibility client (a screen reader) is
// listening: as its notebook's pages go, their accessibles ask the notebook for tab labels it
// no longer has, a Gtk-CRITICAL for each page. So the program has one, made when first asked
// for and hidden between prints, never destroyed; it also keeps the printer and settings
// last chosen, as a desktop application's print dialog does.
GtkWidget* theProgramsPrintDialog() {
    static GtkWidget* dialog = nullptr;
    if (!dialog) {
        dialog = gtk_print_unix_dialog_new(kPrintTitle, nullptr);
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
        auto* print = GTK_PRINT_UNIX_DIALOG(dialog);
        // What WebKit's own print dialog offers.
        gtk_print_unix_dialog_set_manual_capabilities(
            print, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                        GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                        GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                        GTK_PRINT_CAPABILITY_SCALE));
        gtk_print_unix_dialog_set_embed_page_setup(print, TRUE);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), FALSE);
        // Closed with Escape or its close button, a GtkDialog is destroyed once it has answered.
        g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    }
    return dialog;
}

class PrintDialog final : public DialogWindow {
public:
    PrintDialog(WebKitPrintOperation* operation, GtkWindow* parent, PageDialogEnded ended)
        : DialogWindow(theProgramsPrintDialog(), parent, std::move(ended)), operation_(retainObject(operation)) {
        auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_.get());
        if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation))
            gtk_print_unix_dialog_set_settings(dialog, settings);
        if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation))
            gtk_print_unix_dialog_set_page_setup(dialog, setup);
        show();
    }
    ~PrintDialog() override { takeDown(); }

private:
    void close(GtkWidget* dialog) override {
        gtk_widget_hide(dialog);
        gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
    }
    void answer(GtkWidget* widget, int response) override {
        if (response != GTK_RESPONSE_OK) return;
        auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
        GObjectPtr<GtkPrintSettings> settings = adoptObject(gtk_print_unix_dialog_get_settings(dialog));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
            gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
        webkit_print_operation_set_print_settings(operation_.get(), settings.get());
        webkit_print_operation_set_page_setup(operation_.get(), gtk_print_unix_dialog_get_page_setup(dialog));
        webkit_print_operation_print(operation_.get());
    }
    void dismiss() override {}  // nothing was printed, and WebKit waits for nothing

    GObjectPtr<WebKitPrintOperation> operation_;
};

class ColorDialog final : public DialogWindow {
public:
    ColorDialog(WebKitColorChooserRequest* request, GtkWindow* parent, PageDialogEnded ended)
        : DialogWindow(gtk_color_chooser_dialog_new(kColorTitle, parent), parent, std::move(ended)),
          request_(retainObject(request)) {
        GdkRGBA colour{};
        webkit_color_chooser_request_get_rgba(request, &colour);
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog_.get()), FALSE);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog_.get()), &colour);
        g_signal_connect(request, "finished", G_CALLBACK(onRequestFinished), this);
        show();
    }
    ~ColorDialog() override {
        takeDown();
        release();
    }

private:
    void answer(GtkWidget* widget, int response) override {
        GObjectPtr<WebKitColorChooserRequest> request = release();
        if (!request) return;
        if (response == GTK_RESPONSE_OK) {
            GdkRGBA colour{};
            gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(widget), &colour);
            webkit_color_chooser_request_set_rgba(request.get(), &colour);
            webkit_color_chooser_request_finish(request.get());
        } else {
            webkit_color_chooser_request_cancel(request.get());
        }
    }
    void dismiss() override {
        if (GObjectPtr<WebKitColorChooserRequest> request = release())
            webkit_color_chooser_request_cancel(request.get());
    }
    // The request, no longer watched: answering it ends it, which must not come back here.
    GObjectPtr<WebKitColorChooserRequest> release() {
        if (request_) g_signal_handlers_disconnect_by_data(request_.get(), this);
        return std::move(request_);
    }
    // WebKit has ended the request itself: the dialog has nothing left to answer.
    static void onRequestFinished(WebKitColorChooserRequest*, ColorDialog* self) {
        self->release();
        if (GtkWindow* window = self->window()) gtk_widget_destroy(GTK_WIDGET(window));
    }

    GObjectPtr<WebKitColorChooserRequest> request_;
};

}  // namespace

std::unique_ptr<GtkPageDialog> showPrintDialog(WebKitPrintOperation* operation, GtkWindow* parent,
                                               PageDialogEnded ended) {
    return std::make_unique<PrintDialog>(operation, parent, std::move(ended));
}

std::unique_ptr<GtkPageDialog> showColorDialog(WebKitColorChooserRequest* request, GtkWindow* parent,
                                               PageDialogEnded ended) {
    return std::make_unique<ColorDialog>(request, parent, std::move(ended));
}

}  // namespace wendlow
