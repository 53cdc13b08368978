// Files and folders the application is asked to open reach the verified page once it has
// loaded, in their order; what cannot be given is named on standard error and left out;
// nothing is told once the stop has begun.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

constexpr int kPort = 45125;
// Compared with the recorded script by exact equality. If the script sent to the page changes and
// this does not, openEvents() finds nothing, and the checks that expect no events would still
// pass.
constexpr const char* kOpenScript = "window.dispatchEvent(new CustomEvent('tallowby-open', {detail: payload}));";

// Puts the path into the URL as it is, without percent-encoding, so the expected messages can hold
// the same raw bytes.
OpenedItem local(const std::string& path) { return OpenedItem{path, "file://" + path}; }

class OpenedFilesTest : public ControllerTest {
protected:
    // These paths count as existing; /home/u/gone.wav is left out on purpose.
    void SetUp() override { fake.fileSystem.paths.insert({"/home/u/rain.wav", "/home/u/音效", "/home/u/b.flac"}); }
    // Returns the payloads of all open events since the test began, oldest first, so the sizes
    // checked below are running totals.
    std::vector<std::string> openEvents() {
        std::vector<std::string> payloads;
        for (const auto& call : webView().asyncCalls)
            if (call.body == kOpenScript) payloads.push_back(call.payloadJson);
        return payloads;
    }
};

TEST_F(OpenedFilesTest, WhatIsOpenedBeforeThePageHasLoadedIsToldOnceWhenItHas) {
    launch();
    // Opened before the server has announced its port, so the items have to be kept.
    app->applicationOpenItems({local("/home/u/rain.wav"), local("/home/u/音效")});
    serverWrites(announcement(kPort));
    probeSession().answer(0, HttpResponse{204, probeUrl(kPort)});
    fake.mainQueue.runUntilIdle();  // verified; the page is still loading
    // Verification alone does not release the items: this one joins the two already waiting, and
    // all three go out in a single event.
    app->applicationOpenItems({local("/home/u/b.flac")});
    EXPECT_TRUE(openEvents().empty());
    app->webViewDidFinishNavigation(webView());
    EXPECT_EQ(openEvents(),
              std::vector<std::string>{R"({"paths":["/home/u/rain.wav","/home/u/音效","/home/u/b.flac"]})"});
    app->webViewDidFinishNavigation(webView());  // loaded again (after a crash): nothing new
    EXPECT_EQ(openEvents().size(), 1u);
    // With the page loaded, the item is sent at once and alone, without repeating the earlier
    // three.
    app->applicationOpenItems({local("/home/u/rain.wav")});  // a later launch
    EXPECT_EQ(openEvents().back(), R"({"paths":["/home/u/rain.wav"]})");
}

TEST_F(OpenedFilesTest, WhatCannotBeGivenIsNamedOnStandardErrorAndLeftOut) {
    launchToReady(kPort);
    app->webViewDidFinishNavigation(webView());
    // The byte E9 followed by a dot is not valid UTF-8. The path is added to the fake file system
    // so that the name, not a missing file, is the reason for refusal.
    fake.fileSystem.paths.insert("/home/u/caf\xe9.wav");
    // One call mixes three refused items with a good one, which must still arrive. The first has
    // no path, so its message can only show the URL.
    app->applicationOpenItems({OpenedItem{std::nullopt, "sftp://host/x.wav"}, local("/home/u/gone.wav"),
                               local("/home/u/caf\xe9.wav"), local("/home/u/rain.wav")});
    EXPECT_EQ(openEvents(), std::vector<std::string>{R"({"paths":["/home/u/rain.wav"]})"});
    EXPECT_EQ(fake.diagnostics.lines,
              (std::vector<std::string>{"not opening sftp://host/x.wav: it is not a local file",
                                        "not opening /home/u/gone.wav: it does not exist",
                                        "not opening file:///home/u/caf\xe9.wav: its name is not UTF-8 text"}));
    app->applicationOpenItems({local("/home/u/gone.wav")});
    EXPECT_EQ(openEvents().size(), 1u) << "nothing left: no event";
}

TEST_F(OpenedFilesTest, NothingIsToldOnceTheStopHasBegunNorByAPageOfAnotherView) {
    launchToReady(kPort);
    // The page has not finished loading here, so the item waits; a finish reported by another view
    // must not release it.
    app->applicationOpenItems({local("/home/u/rain.wav")});
    FakeWebView other{WebViewConfiguration{}};
    app->webViewDidFinishNavigation(other);
    EXPECT_TRUE(openEvents().empty());
    // Starts the stop while rain.wav is still waiting. Neither the page finishing afterwards nor a
    // newly opened file may then produce an event.
    app->fail("本地服务已停止，请重新打开并检查音效库。");
    app->webViewDidFinishNavigation(webView());
    app->applicationOpenItems({local("/home/u/b.flac")});
    EXPECT_TRUE(openEvents().empty());
}

}  // namespace
}  // namespace wendlow::testing
