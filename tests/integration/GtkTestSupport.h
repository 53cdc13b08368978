#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IntegrationSupport.h"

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
