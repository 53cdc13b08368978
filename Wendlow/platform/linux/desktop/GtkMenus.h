#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/GLibHandles.h"
#include "platform/Menus.h"

namespace wendlow {

// The main menu as a GtkMenuBar with its keyboard accelerators, ready to be packed at the
// top of a window (which also adds accelGroup() to itself).
//   - The menu without a title shows the application's name.
//   - Command stands for Ctrl; a capital key equivalent implies Shift ("Z": Ctrl+Shift+Z).
//   - An item with a target sends its action to the target, which also decides whether it is
//     enabled: asked each time its menu opens and before its accelerator fires.
//   - An item without a target sends Terminate to `terminate`, and the edit actions to the
//     widget that has the keyboard focus in the menu bar's window.
class GtkMainMenu {
public:
    GtkMainMenu(const MainMenu& menu, std::function<void()> terminate);
    ~GtkMainMenu();
    GtkMainMenu(const GtkMainMenu&) = delete;
    GtkMainMenu& operator=(const GtkMainMenu&) = delete;

    GtkWidget* menuBar() const { return menuBar_.get(); }
    GtkAccelGroup* accelGroup() const { return accelGroup_.get(); }
    // The quit item's accelerator alone, for other windows of the application (a file
    // chooser over the main window): it quits from there too, while the edit accelerators
    // stay with the window whose focus they act on.
    GtkAccelGroup* quitAccelGroup() const { return quitAccelGroup_.get(); }

private:
    struct Item {
        GtkMainMenu* owner;
        MenuItem description;
        GObjectPtr<GtkWidget> widget;
    };
    struct Submenu {
        GObjectPtr<GtkWidget> menu;
        std::vector<Item*> validated;
    };

    void addMenu(const Menu& menu);
    GtkWidget* addItem(Submenu& submenu, const MenuItem& description);
    void perform(const MenuItem& description);
    bool validate(Item& item);

    static void onActivate(GtkMenuItem* widget, Item* item);
    static gboolean onCanActivateAccel(GtkWidget* widget, guint signalId, Item* item);
    static void onSubmenuShow(GtkWidget* menu, Submenu* submenu);
    static gboolean onQuitAccelerator(GtkAccelGroup* group, GObject* window, guint key, GdkModifierType modifiers,
                                      gpointer self);

    std::function<void()> terminate_;
    GObjectPtr<GtkAccelGroup> accelGroup_;  // outlives the bar: its accel labels watch it
    GObjectPtr<GtkAccelGroup> quitAccelGroup_;
    GObjectPtr<GtkWidget> menuBar_;
    std::vector<GObjectPtr<GtkWidget>> ownedWidgets_;  // top-level items and separators
    std::vector<std::unique_ptr<Submenu>> submenus_;
    std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace wendlow
