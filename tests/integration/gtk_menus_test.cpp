// The main menu of the real toolkit: titles, order and accelerators, validation of the
// targeted item at menu display and before its accelerator, and where untargeted actions go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk_test_support.h"
#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkEditCommands.h"
#include "platform/linux/desktop/GtkMainWindow.h"
#include "platform/linux/desktop/GtkToolkit.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;
using testing::testQueue;

// Stands in as the target of the search item. A test sets `enabled` first, and the next validation
// answers with it, while the separate records of validations and performed actions show whether
// the target was only asked or also run.
class SearchTarget final : public MenuItemTarget {
public:
    void perform(MenuAction action) override { performed.push_back(action); }
    bool validateMenuItem(const MenuItem& item) override {
        ++validations;
        lastValidated = item.action;
        return enabled;
    }
    bool enabled = false;
    int validations = 0;
    MenuAction lastValidated = MenuAction::None;
    std::vector<MenuAction> performed;
};

// Records that the application asks before it terminates. Replying Later keeps the delegate from
// agreeing to the end, since the test needs nothing but the count.
class QuitRecorder final : public ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {}
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    TerminateReply applicationShouldTerminate() override {
        ++asked;
        return TerminateReply::Later;
    }
    void applicationWillTerminate() override {}
    int asked = 0;
};

MenuItem item(const char* title, MenuAction action, const char* key) {
    MenuItem made;
    made.title = title;
    made.action = action;
    made.keyEquivalent = key;
    return made;
}

// The search item alone carries a target; the other actions are left without one, so the toolkit
// has to route them itself. The first menu's title is empty here, yet the menu bar is expected to
// show the application's name for it.
MainMenu applicationMenus(MenuItemTarget* searchTarget) {
    Menu application{"", {item("退出 TESKAR DUDIV", MenuAction::Terminate, "q")}};
    Menu edit{"编辑", {}};
    edit.items.push_back(item("撤销", MenuAction::Undo, "z"));
    edit.items.push_back(item("重做", MenuAction::Redo, "Z"));
    // The key is an upper-case "Z" and the mask names Shift as well. The accelerator must come out
    // as `<Primary><Shift>z`, distinct from Undo's `<Primary>z`.
    edit.items.back().modifierMask = kCommandKeyMask | kShiftKeyMask;
    edit.items.push_back(MenuItem::separatorItem());
    edit.items.push_back(item("剪切", MenuAction::Cut, "x"));
    edit.items.push_back(item("复制", MenuAction::Copy, "c"));
    edit.items.push_back(item("粘贴", MenuAction::Paste, "v"));
    edit.items.push_back(item("全选", MenuAction::SelectAll, "a"));
    edit.items.push_back(MenuItem::separatorItem());
    edit.items.push_back(item("搜索音效", MenuAction::FocusSearch, "f"));
    // `back()` is the search item just added, so this has to stay directly after its push.
    edit.items.back().target = searchTarget;
    return MainMenu{{application, edit}};
}

std::vector<GtkWidget*> childrenOf(GtkWidget* container) {
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    // The list belongs to the caller but the widgets in it stay the container's, so just the list
    // is freed and the returned pointers hold no reference.
    for (GList* each = list; each; each = each->next) children.push_back(GTK_WIDGET(each->data));
    g_list_free(list);
    return children;
}

// "title accelerator" for an item (the accelerator as its accel label shows it), "-" for a
// separator.
std::string describe(GtkWidget* menuItem) {
    // Asked first because a separator is a GtkMenuItem too and would otherwise go on to the label
    // and accelerator steps.
    if (GTK_IS_SEPARATOR_MENU_ITEM(menuItem)) return "-";
    std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(menuItem));
    GList* closures = gtk_widget_list_accel_closures(menuItem);
    for (GList* each = closures; each; each = each->next) {
        auto* closure = static_cast<GClosure*>(each->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        // An accel group has no direct lookup by closure, so its entries are searched for the one
        // whose closure is this item's. The key found belongs to the group and is not freed.
        GtkAccelKey* key = gtk_accel_group_find(
            group, [](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean { return candidate == wanted; },
            closure);
        if (!key) continue;
        g_autofree char* accelerator = gtk_accelerator_name(key->accel_key, key->accel_mods);
        text += std::string(" ") + accelerator;
        // The suffix separates an accelerator that the label displays from one that merely works,
        // so a lost GTK_ACCEL_VISIBLE flag fails the comparison.
        if (key->accel_flags & GTK_ACCEL_VISIBLE) text += " (shown)";
    }
    g_list_free(closures);
    return text;
}

class GtkMenusTest : public testing::GtkWindowTest {
protected:
    void prepareApplication(GtkApp& application) override {
        application.setDelegate(&quit);
        application.setMainMenu(applicationMenus(&search));
    }

    // Accelerators of a window take effect once it is on screen.
    bool showWindow() {
        // Callers assert the result: without a mapped menu bar a refused key press would say
        // nothing about validation.
        window->makeKeyAndOrderFront();
        return runMainLoopUntil([&] { return gtk_widget_get_mapped(app->mainMenu()->menuBar()); });
    }

    bool press(guint key, GdkModifierType modifiers) {
        // Goes straight to the window's accel groups without a key event. False means that no
        // accelerator handled the key, which covers both an unknown key and an item that refused.
        return gtk_accel_groups_activate(G_OBJECT(window->gtkWindow()), key, modifiers);
    }

    GtkWidget* editMenu() const {
        // Index 1 because the application menu comes first. `at` throws instead of reading past
        // the end if the menu bar is shorter.
        return gtk_menu_item_get_submenu(GTK_MENU_ITEM(childrenOf(app->mainMenu()->menuBar()).at(1)));
    }

    // Both are handed to the application by address. They are members of the fixture, so they
    // outlive the application, which TearDown resets before the fixture is destroyed.
    QuitRecorder quit;
    SearchTarget search;
};

TEST_F(GtkMenusTest, MenusShowTheirItemsInOrderWithCtrlAccelerators) {
    std::vector<GtkWidget*> top = childrenOf(app->mainMenu()->menuBar());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(top[0])), "TESKAR DUDIV");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(top[1])), "编辑");

    std::vector<std::string> application, edit;
    for (GtkWidget* each : childrenOf(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[0]))))
        application.push_back(describe(each));
    for (GtkWidget* each : childrenOf(editMenu())) edit.push_back(describe(each));
    EXPECT_EQ(application, (std::vector<std::string>{"退出 TESKAR DUDIV <Primary>q (shown)"}));
    EXPECT_EQ(edit,
              (std::vector<std::string>{"撤销 <Primary>z (shown)", "重做 <Primary><Shift>z (shown)", "-",
                                        "剪切 <Primary>x (shown)", "复制 <Primary>c (shown)", "粘贴 <Primary>v (shown)",
                                        "全选 <Primary>a (shown)", "-", "搜索音效 <Primary>f (shown)"}));
    // The menu bar sits at the top of the window.
    EXPECT_EQ(gtk_widget_get_toplevel(app->mainMenu()->menuBar()), GTK_WIDGET(window->gtkWindow()));
}

TEST_F(GtkMenusTest, TargetedItemIsValidatedBeforeItsAcceleratorFiresAndOnlyRunsWhenEnabled) {
    ASSERT_TRUE(showWindow());
    // The three presses go refused, performed, refused. Validations reach 1 and then 2, and
    // `performed` holds one action after the second press and still one after the third, so an
    // earlier yes is not reused.
    search.enabled = false;
    EXPECT_FALSE(press(GDK_KEY_f, GDK_CONTROL_MASK));
    EXPECT_EQ(search.validations, 1);
    EXPECT_EQ(search.lastValidated, MenuAction::FocusSearch);
    EXPECT_TRUE(search.performed.empty());

    search.enabled = true;
    EXPECT_TRUE(press(GDK_KEY_f, GDK_CONTROL_MASK));
    EXPECT_EQ(search.validations, 2);
    EXPECT_EQ(search.performed, (std::vector<MenuAction>{MenuAction::FocusSearch}));

    search.enabled = false;
    EXPECT_FALSE(press(GDK_KEY_f, GDK_CONTROL_MASK));
    EXPECT_EQ(search.performed.size(), 1u);
}

TEST_F(GtkMenusTest, OpeningTheMenuValidatesTheTargetedItemOnly) {
    GtkWidget* searchItem = childrenOf(editMenu()).back();
    // The order covers both changes, from disabled to enabled and back. Sensitivity is read after
    // the hide, so what was decided at display has to remain.
    for (bool enabled : {false, true, false}) {
        search.enabled = enabled;
        gtk_widget_show(editMenu());
        gtk_widget_hide(editMenu());
        EXPECT_EQ(gtk_widget_get_sensitive(searchItem), enabled);
    }
    // Three displays give three validations, so hiding the menu asks nothing.
    EXPECT_EQ(search.validations, 3);
    for (GtkWidget* other : childrenOf(editMenu())) {
        if (other == searchItem) continue;
        EXPECT_TRUE(gtk_widget_get_sensitive(other)) << describe(other);
    }
}

TEST_F(GtkMenusTest, QuitAcceleratorAsksTheApplicationToTerminate) {
    ASSERT_TRUE(showWindow());
    // Terminate has no target, so the press must reach the delegate's question and leave the
    // search target untouched.
    EXPECT_TRUE(press(GDK_KEY_q, GDK_CONTROL_MASK));
    EXPECT_EQ(quit.asked, 1);
    EXPECT_TRUE(search.performed.empty());
}

// The edit actions go to the focused widget; a text entry uses its own clipboard actions.
TEST(GtkEditCommands, EntryTakesSelectAllCopyCutAndPaste) {
    // This test has no fixture, so it has to check for a display itself before it creates widgets.
    if (!testing::gtkAvailable()) GTEST_SKIP() << "no display (run under xvfb-run)";
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    gtk_entry_set_text(GTK_ENTRY(entry), "音效库");

    EXPECT_TRUE(sendEditAction(entry, MenuAction::SelectAll));
    gint start = -1, end = -1;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end));
    EXPECT_EQ(start, 0);
    // Bounds count characters and not bytes: the text has 3 characters but takes 9 bytes in UTF-8.
    EXPECT_EQ(end, 3);

    EXPECT_TRUE(sendEditAction(entry, MenuAction::Cut));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "");
    GtkClipboard* clipboard = gtk_widget_get_clipboard(entry, GDK_SELECTION_CLIPBOARD);
    g_autofree char* cut = gtk_clipboard_wait_for_text(clipboard);
    EXPECT_STREQ(cut, "音效库");

    gtk_clipboard_set_text(clipboard, "选区", -1);
    EXPECT_TRUE(sendEditAction(entry, MenuAction::Paste));
    // The entry asks the clipboard for the text and inserts it later, so the main loop must run.
    // Cut left the entry empty, so the pasted text stands alone.
    ASSERT_TRUE(runMainLoopUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "选区"; }));

    EXPECT_FALSE(sendEditAction(entry, MenuAction::Undo));  // GTK 3 entries keep no history
    // With no focused widget there is nothing to act on, and the action is reported as not
    // handled.
    EXPECT_FALSE(sendEditAction(nullptr, MenuAction::Copy));
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace wendlow
