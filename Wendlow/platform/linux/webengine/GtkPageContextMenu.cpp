#include "platform/linux/webengine/GtkPageContextMenu.h"

namespace wendlow {
namespace {

// The browser's own items of a page's context menu.
constexpr WebKitContextMenuAction kBrowserItems[] = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
};

bool isBrowserItem(WebKitContextMenuAction action, bool inspector) {
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return !inspector;
    for (WebKitContextMenuAction browser : kBrowserItems)
        if (action == browser) return true;
    return false;
}

bool isSeparator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

}  // namespace

void keepPageItems(WebKitContextMenu* menu, bool inspector) {
    for (guint index = webkit_context_menu_get_n_items(menu); index-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
        if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) keepPageItems(submenu, inspector);
        if (!isSeparator(item) && isBrowserItem(webkit_context_menu_item_get_stock_action(item), inspector))
            webkit_context_menu_remove(menu, item);
    }
    // Separators only between items, and one at a time.
    bool previousWasSeparator = true;  // nothing before the first item
    for (guint index = 0; index < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
        bool separator = isSeparator(item);
        if (separator && previousWasSeparator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previousWasSeparator = separator;
        ++index;
    }
    guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0 && isSeparator(webkit_context_menu_get_item_at_position(menu, count - 1)))
        webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, count - 1));
}

}  // namespace wendlow
