// The menus, the window, the web view and the startup overlay as the launch builds them.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

TEST_F(ControllerTest, MainMenuHasTheApplicationMenuAndTheEditMenuInOrder) {
    launch();
    ASSERT_TRUE(fake.application.mainMenu.has_value());
    const auto& menus = fake.application.mainMenu->menus;
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].title, "");
    EXPECT_EQ(menus[1].title, "编辑");

    // Flattens a menu item into values that can be compared. Of the target it keeps only whether
    // there is one; which object it is gets checked separately at the end.
    struct Row {
        std::string title;
        MenuAction action;
        std::string key;
        std::uint32_t mask;
        bool separator;
        bool targeted;
    };
    auto rows = [](const Menu& menu) {
        std::vector<Row> result;
        for (const auto& item : menu.items)
            result.push_back({item.title, item.action, item.keyEquivalent, item.modifierMask, item.separator,
                              item.target != nullptr});
        return result;
    };
    auto same = [](const std::vector<Row>& actual, const std::vector<Row>& expected) {
        // ASSERT_EQ leaves just this lambda, which must therefore return void. It stops a menu of
        // the wrong length from being indexed past its end, while the test itself goes on to the
        // next menu.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].title, expected[i].title) << i;
            EXPECT_EQ(actual[i].action, expected[i].action) << i;
            EXPECT_EQ(actual[i].key, expected[i].key) << i;
            EXPECT_EQ(actual[i].separator, expected[i].separator) << i;
            EXPECT_EQ(actual[i].targeted, expected[i].targeted) << i;
            // A separator's modifier mask is not compared, so the 0 in the separator rows below is
            // a mere filler.
            if (!expected[i].separator) {
                EXPECT_EQ(actual[i].mask, expected[i].mask) << i;
            }
        }
    };
    // Redo's mask, 0x120000, is this bit together with 0x20000, and its key is a capital "Z" where
    // undo has a small one.
    const std::uint32_t cmd = 0x100000;
    same(rows(menus[0]), {{"退出 TESKAR DUDIV", MenuAction::Terminate, "q", cmd, false, false}});
    same(rows(menus[1]), {{"撤销", MenuAction::Undo, "z", cmd, false, false},
                          {"重做", MenuAction::Redo, "Z", 0x120000, false, false},
                          {"", MenuAction::None, "", 0, true, false},
                          {"剪切", MenuAction::Cut, "x", cmd, false, false},
                          {"复制", MenuAction::Copy, "c", cmd, false, false},
                          {"粘贴", MenuAction::Paste, "v", cmd, false, false},
                          {"全选", MenuAction::SelectAll, "a", cmd, false, false},
                          {"", MenuAction::None, "", 0, true, false},
                          {"搜索音效", MenuAction::FocusSearch, "f", cmd, false, true}});
    // The search item is the one row with a target, the app itself; the other items leave theirs
    // unset.
    EXPECT_EQ(menus[1].items.back().target, app.get());
}

TEST_F(ControllerTest, WindowWebViewAndOverlayStandAsBuilt) {
    launch();
    EXPECT_EQ(window().contentWidth, 1280);
    EXPECT_EQ(window().contentHeight, 820);
    EXPECT_EQ(window().minWidth, 900);
    EXPECT_EQ(window().minHeight, 600);
    EXPECT_EQ(window().title, "TESKAR  DUDIV");
    EXPECT_TRUE(window().centered);
    EXPECT_EQ(window().delegate, app.get());
    // Compares identity: the window must hold the very view and overlay the toolkit made, not
    // others built alike.
    EXPECT_EQ(window().content, fake.toolkit.webView);
    EXPECT_EQ(window().overlay, fake.toolkit.overlay);
    EXPECT_TRUE(window().orderedFront);
    EXPECT_EQ(fake.application.activations, 1);

    EXPECT_EQ(webView().configuration.scriptMessageHandler, app.get());
    EXPECT_EQ(webView().configuration.scriptMessageHandlerNames,
              (std::vector<std::string>{"tallowby", "tallowby-drag", "tallowby-reveal"}));
    EXPECT_EQ(webView().navigationDelegate, app.get());
    EXPECT_TRUE(webView().loads.empty()) << "nothing is loaded before the server is verified";
    // The web view is not hidden during startup, although it has nothing loaded; the overlay is
    // visible at the same time.
    EXPECT_FALSE(webView().hidden);

    EXPECT_FALSE(overlay().hidden);
    EXPECT_EQ(overlay().description.labelText, "正在准备音效库…");
    EXPECT_EQ(overlay().description.labelFontPoints, 18);
    EXPECT_EQ(overlay().description.spinnerGapAboveLabel, 18);
    EXPECT_EQ(overlay().description.buttonTitle, "退出");
    EXPECT_EQ(overlay().description.buttonGapBelowLabel, 24);
    // The description is what the overlay was built with, this the text it shows now; they agree
    // until showStartup changes the text.
    EXPECT_EQ(overlayText(), "正在准备音效库…");
}

TEST_F(ControllerTest, TheOverlayButtonAsksTheApplicationToTerminate) {
    launch();
    overlay().description.buttonAction();
    // The button goes through the application's own terminate request instead of stopping the
    // server directly, so it takes the same path as the menu's quit.
    EXPECT_EQ(fake.application.terminateRequests, 1);
    EXPECT_TRUE(app->isQuitPending());
}

TEST_F(ControllerTest, ShowStartupChangesOnlyTheText) {
    launchToReady();
    // The overlay has to be hidden beforehand, or the check below could not tell that showStartup
    // leaves it so. Code that wants the text to be seen must show the overlay itself.
    ASSERT_TRUE(overlay().hidden);
    app->showStartup("任意文字");
    EXPECT_EQ(overlayText(), "任意文字");
    EXPECT_TRUE(overlay().hidden);
    EXPECT_FALSE(webView().hidden);
}

TEST_F(ControllerTest, ShowStartupBeforeTheOverlayExistsDoesNothing) {
    // Makes the app without launching it, so there is no overlay yet. The call has to bear that,
    // and must not create one either.
    makeApp();
    app->showStartup("x");
    EXPECT_EQ(fake.toolkit.overlay, nullptr);
}

}  // namespace
}  // namespace wendlow::testing
