// The search command is offered exactly when the verified page can take it.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Checks when the search command is available and that it sends one event to the page. The fixture
// starts with a verified page on port 47000, where the command is enabled; each blocker then
// changes one condition and must disable it. Menu validation, canSearch and focusSearch have to
// agree, because the command can also be called without passing through the menu.
constexpr const char* kFocusScript = "window.dispatchEvent(new Event('tallowby-focus-search'))";

MenuItem searchItem() {
    MenuItem item;
    item.action = MenuAction::FocusSearch;
    return item;
}

class SearchTest : public ControllerTest {
protected:
    void SetUp() override { launchToReady(47000); }
};

TEST_F(SearchTest, EnabledOnTheVerifiedPageAndDispatchesExactlyOneEvent) {
    EXPECT_TRUE(app->canSearch());
    EXPECT_TRUE(app->validateMenuItem(searchItem()));
    // Goes through the menu action, while the blocker tests call focusSearch directly.
    app->perform(MenuAction::FocusSearch);
    EXPECT_EQ(webView().scripts, (std::vector<std::string>{kFocusScript}));
}

struct Blocker {
    const char* name;
    // Receives the running fixture, so that a case can change the app, its window or its views
    // after launch.
    std::function<void(SearchTest&)> apply;
};

class SearchBlockers : public SearchTest, public ::testing::WithParamInterface<Blocker> {};

// Since the fixture leaves the command enabled, the applied blocker is the reason for each
// refusal. The direct call at the end shows that focusSearch makes the check itself and runs no
// script.
TEST_P(SearchBlockers, DisableTheItemAndTheCommandDoesNothing) {
    GetParam().apply(*this);
    EXPECT_FALSE(app->canSearch());
    EXPECT_FALSE(app->validateMenuItem(searchItem()));
    app->focusSearch();
    EXPECT_TRUE(webView().scripts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tests, SearchBlockers,
    ::testing::Values(
        Blocker{"NotKeyWindow", [](SearchTest& test) { test.window().keyWindow = false; }},
        Blocker{"AttachedSheet", [](SearchTest& test) { test.window().sheet = FilePanel{}; }},
        Blocker{"ModalWindow", [](SearchTest& test) { test.fake.application.modal = true; }},
        Blocker{"DialogOpen",
                [](SearchTest& test) {
                    test.app->didReceiveScriptMessage(test.pageMessage(R"({"kind":"directory"})", 47000));
                    ASSERT_TRUE(test.app->isDialogOpen());
                    // Without this the attached sheet would block the command too, and the case
                    // would not show that the open dialog is enough.
                    test.window().sheet.reset();  // only the flag remains
                }},
        Blocker{"Stopping",
                [](SearchTest& test) {
                    // Keeps the server running, so that the stop begun by the failure is not
                    // finished when the command is tested.
                    test.server().ignoresTerminate = true;
                    test.app->fail("x");
                    // Sets the overlay and the web view back to how they are while the page shows,
                    // which leaves the stop as the reason for the refusal.
                    test.overlay().hidden = true;
                    test.webView().hidden = false;
                }},
        Blocker{"OverlayShown", [](SearchTest& test) { test.overlay().hidden = false; }},
        Blocker{"OtherPath", [](SearchTest& test) { test.webView().currentUrl = "http://127.0.0.1:47000/other"; }},
        Blocker{"Fragment", [](SearchTest& test) { test.webView().currentUrl = "http://127.0.0.1:47000/#x"; }},
        Blocker{"Query", [](SearchTest& test) { test.webView().currentUrl = "http://127.0.0.1:47000/?q"; }},
        Blocker{"NothingShown", [](SearchTest& test) { test.webView().currentUrl.reset(); }},
        Blocker{"Composing", [](SearchTest& test) { test.window().markedText = true; }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ControllerTest, DisabledDuringStartupWhileTheOverlayShows) {
    launch();
    EXPECT_FALSE(app->canSearch());
    // The announcement alone is not enough. The probe has not been answered yet, so the endpoint
    // is still unverified.
    serverWrites(announcement(47001));
    EXPECT_FALSE(app->canSearch());
}

// The app is made but not launched. canSearch must answer false here and not rely on a window.
TEST_F(ControllerTest, DisabledBeforeTheWindowExists) {
    makeApp();
    EXPECT_FALSE(app->canSearch());
}

// The state is looked up at each call. As soon as the marked text is gone or the sheet has closed,
// the command is available again without a further event.
TEST_F(SearchTest, ReenabledWhenThePanelClosesOrTheCompositionEnds) {
    window().markedText = true;
    EXPECT_FALSE(app->canSearch());
    window().markedText = false;
    EXPECT_TRUE(app->canSearch());

    app->didReceiveScriptMessage(pageMessage(R"({"kind":"directory"})", 47000));
    EXPECT_FALSE(app->canSearch());
    window().endSheet({kModalResponseCancel, std::nullopt});
    EXPECT_TRUE(app->canSearch());
}

TEST_F(SearchTest, OtherItemsAreAlwaysEnabled) {
    // This disables the search item, as the NotKeyWindow case shows, but must not affect the other
    // actions.
    window().keyWindow = false;
    for (MenuAction action : {MenuAction::None, MenuAction::Terminate, MenuAction::Undo, MenuAction::Paste}) {
        MenuItem item;
        item.action = action;
        EXPECT_TRUE(app->validateMenuItem(item));
    }
}

}  // namespace
}  // namespace wendlow::testing
