#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "integration_support.h"
#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkMainWindow.h"
#include "platform/linux/desktop/GtkToolkit.h"

namespace wendlow::testing {

// GTK, initialised once for the whole run; false without a display.
inline bool gtkAvailable() {
    static const bool available = gtk_init_check(nullptr, nullptr);
    return available;
}

// A test of the real user interface: skipped without a display; fails on any GLib, GObject,
// GDK or GTK critical raised while it runs.
class GtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtkAvailable()) GTEST_SKIP() << "no display (run under xvfb-run)";
        for (const char* domain : kDomains) {
            handlers_.push_back(g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL), countCritical, this));
        }
    }

    void TearDown() override {
        for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
        handlers_.clear();
        EXPECT_EQ(criticals_, 0) << "first critical: " << firstCritical_;
    }

private:
    static constexpr const char* kDomains[] = {"GLib", "GLib-GObject", "GLib-GIO", "Gdk", "Gtk", "WebKit"};

    static void countCritical(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
        auto* test = static_cast<GtkTest*>(self);
        if (test->criticals_++ == 0) test->firstCritical_ = message ? message : "";
    }

    std::vector<guint> handlers_;
    int criticals_ = 0;
    std::string firstCritical_;
};

// A test of the main window as the program makes it: the application, the toolkit and one
// window of the program's size. A test gives the application its delegate and menus in
// prepareApplication (before the window takes the menus over), fills the window in
// prepareWindow, lets go of what it put in it in releaseWindowContents, and waits for what
// must be gone after the window in afterWindowGone, criticals still counted.
class GtkWindowTest : public GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        if (IsSkipped()) return;
        app = std::make_unique<GtkApp>(testQueue());
        toolkit = std::make_unique<GtkToolkit>(*app);
        prepareApplication(*app);
        window = std::dynamic_pointer_cast<GtkMainWindow>(toolkit->makeWindow(1280, 820));
        prepareWindow();
    }

    void TearDown() override {
        releaseWindowContents();
        window.reset();
        toolkit.reset();
        app.reset();
        if (!IsSkipped()) afterWindowGone();
        GtkTest::TearDown();
    }

    virtual void prepareApplication(GtkApp&) {}
    virtual void prepareWindow() {}
    virtual void releaseWindowContents() {}
    virtual void afterWindowGone() {}

    std::unique_ptr<GtkApp> app;
    std::unique_ptr<GtkToolkit> toolkit;
    std::shared_ptr<GtkMainWindow> window;
};

// A key press as the keyboard would deliver it to the window.
inline void pressKey(GtkWindow* window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    g_autoptr(GdkEvent) event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), gdk_keyval_to_lower(keyval), &keys,
                                          &count) &&
        count > 0) {
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
}

// The toplevel dialogs GTK has open now, of the given type.
template <typename Predicate>
inline std::vector<GtkWidget*> openToplevels(Predicate matches) {
    std::vector<GtkWidget*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each; each = each->next) {
        GtkWidget* widget = GTK_WIDGET(each->data);
        if (gtk_widget_get_visible(widget) && matches(widget)) found.push_back(widget);
    }
    g_list_free(toplevels);
    return found;
}

}  // namespace wendlow::testing
