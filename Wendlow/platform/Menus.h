#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wendlow {

// What a menu item does. Items without a target send their action to whatever has the
// keyboard focus (the web view's editing commands, a text field's clipboard), or, for
// Terminate, to the application.
enum class MenuAction { None, Terminate, Undo, Redo, Cut, Copy, Paste, SelectAll, FocusSearch };

// Key-equivalent modifier masks. Command stands for Ctrl on this desktop.
inline constexpr std::uint32_t kCommandKeyMask = 0x100000;
inline constexpr std::uint32_t kShiftKeyMask = 0x20000;

struct MenuItem;

// The object a targeted item sends its action to, and which decides whether it is enabled.
class MenuItemTarget {
public:
    virtual ~MenuItemTarget() = default;
    virtual void perform(MenuAction action) = 0;
    virtual bool validateMenuItem(const MenuItem& item) = 0;
};

struct MenuItem {
    std::string title;
    MenuAction action = MenuAction::None;
    std::string keyEquivalent;  // "q", "Z" (capital: with Shift)
    std::uint32_t modifierMask = kCommandKeyMask;
    bool separator = false;
    MenuItemTarget* target = nullptr;

    static MenuItem separatorItem() {
        MenuItem item;
        item.separator = true;
        item.modifierMask = 0;
        return item;
    }
};

struct Menu {
    std::string title;  // empty for the application menu
    std::vector<MenuItem> items;
};

struct MainMenu {
    std::vector<Menu> menus;
};

}  // namespace wendlow
