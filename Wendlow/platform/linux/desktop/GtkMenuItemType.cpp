/*
 * Registers two GObject types: a menu item that differs from GtkMenuItem only in the accessible
 * type its class names, and that accessible, which differs from GTK's only in its do_action.
 * makeMenuItem creates the item, and an accessibility client's action call on it ends in
 * activateItem.
 */
#include "platform/linux/desktop/GtkMenuItemType.h"

#include <gtk/gtk-a11y.h>

namespace wendlow {
namespace {

struct WendlowMenuItemAccessible {
    GtkMenuItemAccessible parent;
};
struct WendlowMenuItemAccessibleClass {
    GtkMenuItemAccessibleClass parent;
};

// Declared ahead because the type macro below names it before its definition.
void wendlow_menu_item_accessible_action_init(AtkActionIface* action);

G_DEFINE_TYPE_WITH_CODE(WendlowMenuItemAccessible, wendlow_menu_item_accessible, GTK_TYPE_MENU_ITEM_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, wendlow_menu_item_accessible_action_init))

void wendlow_menu_item_accessible_init(WendlowMenuItemAccessible*) {}
void wendlow_menu_item_accessible_class_init(WendlowMenuItemAccessibleClass*) {}

// The first action, "click": the item's own activation, as its accelerator gives it.
gboolean activateItem(AtkAction* action, gint index) {
    GtkWidget* item = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
    // An accessible can outlive its widget, which then reads as null. FALSE tells the caller that
    // nothing was done.
    if (index != 0 || !item || !gtk_widget_is_sensitive(item) || !gtk_widget_get_visible(item)) return FALSE;
    // A handler of the activation may destroy the item; the reference keeps it valid until the
    // call returns.
    g_object_ref(item);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    g_object_unref(item);
    return TRUE;
}

// The other actions and their names stay GTK's: the vtable starts as a copy of the parent's.
void wendlow_menu_item_accessible_action_init(AtkActionIface* action) { action->do_action = activateItem; }

struct WendlowMenuItem {
    GtkMenuItem parent;
};
struct WendlowMenuItemClass {
    GtkMenuItemClass parent;
};

G_DEFINE_TYPE(WendlowMenuItem, wendlow_menu_item, GTK_TYPE_MENU_ITEM)

void wendlow_menu_item_init(WendlowMenuItem*) {}
void wendlow_menu_item_class_init(WendlowMenuItemClass* klass) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), wendlow_menu_item_accessible_get_type());
}

}  // namespace

GtkWidget* makeMenuItem(const char* label) {
    // The new item carries a floating reference, which its first owner sinks.
    return GTK_WIDGET(g_object_new(wendlow_menu_item_get_type(), "label", label, nullptr));
}

}  // namespace wendlow
