#include "platform/linux/desktop/GtkMenus.h"
#include "platform/linux/desktop/GtkMenuItemType.h"

#include "platform/linux/desktop/GtkEditCommands.h"

namespace wendlow {

namespace {

struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// "q" with Command is Ctrl+Q; "Z" (capital) is Ctrl+Shift+Z whether or not Shift is in the mask.
Accelerator acceleratorFor(const MenuItem& item) {
    Accelerator accelerator;
    if (item.keyEquivalent.empty()) return accelerator;
    const gchar* text = item.keyEquivalent.c_str();
    if (!g_utf8_validate(text, -1, nullptr)) return accelerator;
    gunichar character = g_utf8_get_char(text);
    guint modifiers = 0;
    if (item.modifierMask & kCommandKeyMask) modifiers |= GDK_CONTROL_MASK;
    if ((item.modifierMask & kShiftKeyMask) || g_unichar_isupper(character)) modifiers |= GDK_SHIFT_MASK;
    guint key = gdk_keyval_to_lower(gdk_unicode_to_keyval(g_unichar_tolower(character)));
    if (!gtk_accelerator_valid(key, GdkModifierType(modifiers))) return accelerator;
    accelerator.key = key;
    accelerator.modifiers = GdkModifierType(modifiers);
    return accelerator;
}

GtkWidget* focusInWindowOf(GtkWidget* widget) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (!GTK_IS_WINDOW(toplevel)) return nullptr;
    return gtk_window_get_focus(GTK_WINDOW(toplevel));
}

}  // namespace

GtkMainMenu::GtkMainMenu(const MainMenu& menu, std::function<void()> terminate)
    : terminate_(std::move(terminate)),
      accelGroup_(adoptObject(gtk_accel_group_new())),
      quitAccelGroup_(adoptObject(gtk_accel_group_new())),
      menuBar_(retainObject(gtk_menu_bar_new())) {
    for (const Menu& each : menu.menus) addMenu(each);
    gtk_widget_show_all(menuBar_.get());
}

GtkMainMenu::~GtkMainMenu() {
    // A window that still holds the quit group must not call back into a menu that has gone.
    gtk_accel_group_disconnect(quitAccelGroup_.get(), nullptr);
    for (auto& item : items_) g_signal_handlers_disconnect_by_data(item->widget.get(), item.get());
    for (auto& submenu : submenus_) g_signal_handlers_disconnect_by_data(submenu->menu.get(), submenu.get());
    // The window that holds the menu bar may outlive us; take the bar out of it.
    if (GtkWidget* parent = gtk_widget_get_parent(menuBar_.get())) {
        gtk_container_remove(GTK_CONTAINER(parent), menuBar_.get());
    }
    // Items and menus go while the accelerator group they are tied to is still alive.
    gtk_widget_destroy(menuBar_.get());
}

void GtkMainMenu::addMenu(const Menu& menu) {
    const char* title = menu.title.empty() ? g_get_application_name() : menu.title.c_str();
    GObjectPtr<GtkWidget> topItem = retainObject(gtk_menu_item_new_with_label(title ? title : ""));
    auto submenu = std::make_unique<Submenu>();
    submenu->menu = retainObject(gtk_menu_new());
    for (const MenuItem& item : menu.items) {
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu->menu.get()), addItem(*submenu, item));
    }
    g_signal_connect(submenu->menu.get(), "show", G_CALLBACK(onSubmenuShow), submenu.get());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(topItem.get()), submenu->menu.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar_.get()), topItem.get());
    ownedWidgets_.push_back(std::move(topItem));
    submenus_.push_back(std::move(submenu));
}

GtkWidget* GtkMainMenu::addItem(Submenu& submenu, const MenuItem& description) {
    if (description.separator) {
        GObjectPtr<GtkWidget> separator = retainObject(gtk_separator_menu_item_new());
        GtkWidget* widget = separator.get();
        ownedWidgets_.push_back(std::move(separator));
        return widget;
    }
    auto item = std::make_unique<Item>();
    item->owner = this;
    item->description = description;
    item->widget = retainObject(makeMenuItem(description.title.c_str()));
    GtkWidget* widget = item->widget.get();
    Accelerator accelerator = acceleratorFor(description);
    if (accelerator.key != 0) {
        gtk_widget_add_accelerator(widget, "activate", accelGroup_.get(), accelerator.key, accelerator.modifiers,
                                   GTK_ACCEL_VISIBLE);
        if (description.action == MenuAction::Terminate && !description.target) {
            gtk_accel_group_connect(quitAccelGroup_.get(), accelerator.key, accelerator.modifiers, GtkAccelFlags(0),
                                    g_cclosure_new(G_CALLBACK(onQuitAccelerator), this, nullptr));
        }
    }
    g_signal_connect(widget, "activate", G_CALLBACK(onActivate), item.get());
    if (description.target) {
        g_signal_connect(widget, "can-activate-accel", G_CALLBACK(onCanActivateAccel), item.get());
        submenu.validated.push_back(item.get());
    }
    items_.push_back(std::move(item));
    return widget;
}

void GtkMainMenu::perform(const MenuItem& description) {
    if (description.target) {
        description.target->perform(description.action);
        return;
    }
    switch (description.action) {
    case MenuAction::Terminate:
        if (terminate_) terminate_();
        break;
    case MenuAction::Undo:
    case MenuAction::Redo:
    case MenuAction::Cut:
    case MenuAction::Copy:
    case MenuAction::Paste:
    case MenuAction::SelectAll: sendEditAction(focusInWindowOf(menuBar_.get()), description.action); break;
    case MenuAction::None:
    case MenuAction::FocusSearch: break;
    }
}

bool GtkMainMenu::validate(Item& item) {
    bool enabled = item.description.target->validateMenuItem(item.description);
    gtk_widget_set_sensitive(item.widget.get(), enabled);
    return enabled;
}

void GtkMainMenu::onActivate(GtkMenuItem*, Item* item) { item->owner->perform(item->description); }

// Asked before the item's accelerator fires. A "yes" here would end the signal's emission
// and skip GTK's own checks (visible, inside a shown window), so an enabled item answers
// "not decided" and lets those checks run, now on its fresh sensitivity; a disabled one
// stops the emission with "no".
gboolean GtkMainMenu::onCanActivateAccel(GtkWidget* widget, guint, Item* item) {
    if (!item->owner->validate(*item)) g_signal_stop_emission_by_name(widget, "can-activate-accel");
    return FALSE;
}

gboolean GtkMainMenu::onQuitAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) {
    auto* menu = static_cast<GtkMainMenu*>(self);
    if (menu->terminate_) menu->terminate_();
    return TRUE;
}

void GtkMainMenu::onSubmenuShow(GtkWidget*, Submenu* submenu) {
    for (Item* item : submenu->validated) item->owner->validate(*item);
}

}  // namespace wendlow
