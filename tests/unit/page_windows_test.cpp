// The windows the web engine opens for the page: only the verified page, while it is shown
// and nothing else is up, opens one; a file input's chooser is one of the bridge's panels,
// and every one goes as the stop begins.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// The launch and the page's messages are given the same port, so that a message's origin matches
// the server that was verified.
constexpr int kPort = 45124;

// The call count separates "answered with nothing" (calls 1, paths empty) from "not answered yet"
// (calls 0, paths empty); the paths look the same in both.
struct Answer {
    int calls = 0;
    std::optional<std::vector<std::string>> paths;
};

class PageWindowsTest : public ControllerTest {
protected:
    // The completion holds a reference, so the Answer must live until its panel has been answered.
    OpenPanelCompletion record(Answer& answer) {
        return [&answer](std::optional<std::vector<std::string>> paths) {
            ++answer.calls;
            answer.paths = std::move(paths);
        };
    }
    void askForFiles(Answer& answer, OpenPanelParameters parameters = {}) {
        app->runOpenPanel(webView(), parameters, record(answer));
    }
};

TEST_F(PageWindowsTest, NoneOpensBeforeThePageIsVerified) {
    launch();
    serverWrites(announcement(kPort));  // the probe is still out
    EXPECT_FALSE(app->webViewMayOpenPageWindow(webView()));
    Answer answer;
    askForFiles(answer);
    // The queue has not been run here: a refusal is given inside runOpenPanel itself, as one call
    // with no paths, so the asker is not left waiting.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.paths.has_value());
    EXPECT_FALSE(window().sheet.has_value());
}

TEST_F(PageWindowsTest, TheVerifiedPageMayOpenOneWhileNothingElseIsUp) {
    launchToReady(kPort);
    EXPECT_TRUE(app->webViewMayOpenPageWindow(webView()));

    app->didReceiveScriptMessage(pageMessage(R"({"kind":"directory"})", kPort));  // a file panel is up
    EXPECT_FALSE(app->webViewMayOpenPageWindow(webView()));
    // Each obstacle is taken away again before the next is tried, so that every refusal has a
    // single cause.
    window().endSheet({kModalResponseCancel, std::nullopt});
    EXPECT_TRUE(app->webViewMayOpenPageWindow(webView()));

    fake.application.modal = true;  // an alert is up
    EXPECT_FALSE(app->webViewMayOpenPageWindow(webView()));
    fake.application.modal = false;

    // Nothing is up any more, so the view's identity is the one reason left to refuse.
    FakeWebView other{WebViewConfiguration{}};
    EXPECT_FALSE(app->webViewMayOpenPageWindow(other));
}

TEST_F(PageWindowsTest, AFileInputsChooserIsAnOpenPanelThatStartsInTheLastFolder) {
    // The folder has to exist as well as be remembered: a kept folder that is gone is passed over
    // for the home folder.
    fake.fileSystem.paths.insert("/srv/sounds");
    fake.state.setValue("FilePanels", "LastFolder", "/srv/sounds");
    launchToReady(kPort);
    Answer answer;
    OpenPanelParameters parameters;
    parameters.allowsMultipleSelection = true;
    parameters.mimeTypes = {"audio/x-wav", "audio/flac"};
    askForFiles(answer, parameters);

    ASSERT_TRUE(window().sheet.has_value());
    const FilePanel& panel = *window().sheet;
    EXPECT_EQ(panel.kind, PanelKind::Open);
    EXPECT_EQ(panel.title, "选择文件");
    EXPECT_EQ(panel.canChooseFiles, true);
    EXPECT_EQ(panel.canChooseDirectories, false);
    EXPECT_EQ(panel.allowsMultipleSelection, true);
    EXPECT_EQ(panel.directory, std::optional<std::string>("/srv/sounds"));
    ASSERT_TRUE(panel.allowedContentTypes.has_value());
    // Both MIME types go into one content type entry, not one entry each.
    ASSERT_EQ(panel.allowedContentTypes->size(), 1u);
    EXPECT_EQ(panel.allowedContentTypes->front().mimeTypes, parameters.mimeTypes);
    EXPECT_TRUE(app->isDialogOpen());
    EXPECT_EQ(answer.calls, 0);

    // A second chooser, or a bridge dialog, waits for this one to end.
    Answer second;
    // The second is answered at once with nothing, while the first stays open and unanswered until
    // its sheet ends below.
    askForFiles(second);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.paths.has_value());

    PanelResult chosen{kModalResponseOK, "file:///srv/new/%E9%9B%A8.wav"};
    // With several files chosen, the answer comes from this list. %E9%9B%A8 decodes to 雨, and %FF
    // to a lone byte that is not UTF-8 but still reaches the file input unchanged.
    chosen.urls = {"file:///srv/new/%E9%9B%A8.wav", "file:///srv/new/b%FF.wav"};
    window().endSheet(chosen);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.paths, (std::optional<std::vector<std::string>>{{"/srv/new/雨.wav", "/srv/new/b\xff.wav"}}));
    EXPECT_FALSE(app->isDialogOpen());
    EXPECT_EQ(fake.state.value("FilePanels", "LastFolder"), std::optional<std::string>("/srv/new"));
    EXPECT_TRUE(webView().asyncCalls.empty()) << "the page hears of it through its file input alone";
}

TEST_F(PageWindowsTest, ACancelledChooserOrOneWithNothingLocalAnswersNothing) {
    launchToReady(kPort);
    // The cancelled result carries a local URL on purpose: the response decides, not the URL. The
    // other two are accepted but name no local file.
    for (PanelResult result :
         {PanelResult{kModalResponseCancel, "file:///tmp/x"}, PanelResult{kModalResponseOK, std::nullopt},
          PanelResult{kModalResponseOK, "sftp://host/tmp/x"}}) {
        Answer answer;
        askForFiles(answer);
        window().endSheet(result);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.paths.has_value());
    }
    // Checked after all three rounds, so not even the cancelled /tmp/x has left its folder behind.
    EXPECT_FALSE(fake.state.value("FilePanels", "LastFolder").has_value());
}

TEST_F(PageWindowsTest, TheStopClosesThemAllAndOpensNoneAfter) {
    launchToReady(kPort);
    Answer answer;
    askForFiles(answer);
    // The test never ends the sheet itself; the one call counted below comes from the stop.
    quitFromMenu();
    EXPECT_EQ(webView().pageWindowsClosed, 1);
    EXPECT_EQ(answer.calls, 1) << "the chooser is answered as cancelled";
    EXPECT_FALSE(answer.paths.has_value());
    EXPECT_FALSE(app->webViewMayOpenPageWindow(webView()));
    Answer late;
    askForFiles(late);
    EXPECT_EQ(late.calls, 1);
    EXPECT_FALSE(late.paths.has_value());
    EXPECT_FALSE(window().sheet.has_value());
}

}  // namespace
}  // namespace wendlow::testing
