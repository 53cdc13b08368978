/*
 * Trims the menu WebKit built, in place, against an allow list of stock actions. A backward pass
 * removes unwanted items and recurses into submenus, then a forward pass thins out the separators
 * that the removals left behind. The order matters: separators can only be judged once the items
 * around them are final.
 */
#include "platform/linux/webengine/GtkPageContextMenu.h"

namespace wendlow {
namespace {

// What an application's page offers; anything else WebKit puts in the menu is a browser's.
constexpr WebKitContextMenuAction kPageItems[] = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
    WEBKIT_CONTEXT_MENU_ACTION_BOLD,
    WEBKIT_CONTEXT_MENU_ACTION_ITALIC,
    WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE,
    WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
    WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE,
    WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
    WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
    WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
    WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
};

// Inspecting is settled first because kPageItems does not contain it; an action found in neither
// place is refused.
bool isPageItem(WebKitContextMenuAction action, bool inspector) {
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return inspector;
    for (WebKitContextMenuAction page : kPageItems)
        if (action == page) return true;
    return false;
}

bool isSeparator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

}  // namespace

void keepPageItems(WebKitContextMenu* menu, bool inspector) {
    // Counts down so that a removal shifts only positions already visited. The test compares
    // before it decrements: with 3 items the body sees 2, 1, 0, and an empty menu never enters it.
    for (guint index = webkit_context_menu_get_n_items(menu); index-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
        // Separators carry no listed action, so isPageItem would refuse them all; the second pass
        // deals with them.
        if (isSeparator(item)) continue;
        WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        if (!isPageItem(action, inspector)) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        // The input methods' and Unicode's submenus are the input method's own list.
        WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
        if (!submenu || action == WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS ||
            action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE)
            continue;
        keepPageItems(submenu, inspector);
        // The recursive call has already thinned the submenu's separators, so one that held
        // nothing else also counts 0 here.
        if (webkit_context_menu_get_n_items(submenu) == 0) webkit_context_menu_remove(menu, item);
    }
    // Separators only between items, and one at a time.
    bool previousWasSeparator = true;  // nothing before the first item
    // The index advances only past an item that stays, since a removal moves the next one into its
    // place. For example, separator, Copy, separator, separator, Paste becomes Copy, separator,
    // Paste.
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
    // The loop leaves at most one separator at the end, so a single removal is enough. Testing the
    // count first keeps count - 1 from wrapping on an empty menu.
    guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0 && isSeparator(webkit_context_menu_get_item_at_position(menu, count - 1)))
        webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, count - 1));
}

}  // namespace wendlow
