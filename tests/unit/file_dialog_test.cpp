// The page's file and folder dialogs: every check, the seven panels, the answer event.
#include "bridge/DialogRequest.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// The expected origin carries this port too; the OtherPort case below uses the next number to miss
// it by one.
constexpr int kPort = 45123;

// Every test starts with the page verified and no panel opened yet, so the counts and first
// entries checked below belong to the test's own requests.
class DialogTest : public ControllerTest {
protected:
    // The app is already running when a test's body begins, so whatever must be set before the
    // launch cannot be set there.
    void SetUp() override { launchToReady(kPort); }

    // Builds a message whose sender passes every check, so that a test about the body fails or
    // succeeds by the body alone.
    ScriptMessage request(const std::string& body) { return pageMessage(body, kPort); }

    void post(const ScriptMessage& message) { app->didReceiveScriptMessage(message); }
};

TEST_F(DialogTest, DirectoryRequestOpensAFolderPanelAndAnswersWithThePath) {
    post(request(R"({"kind":"directory"})"));
    EXPECT_TRUE(app->isDialogOpen());
    ASSERT_TRUE(window().sheet.has_value());
    EXPECT_EQ(window().sheet->title, "选择本机音效文件夹");

    // A folder's address ends in a slash and holds the escaped bytes of 音效; the page gets the
    // decoded path without that slash.
    window().endSheet({kModalResponseOK, "file:///home/u/%E9%9F%B3%E6%95%88/"});
    EXPECT_FALSE(app->isDialogOpen());
    // There is one answer for one request, and it is sent while the sheet closes, without a turn
    // of the main queue.
    ASSERT_EQ(webView().asyncCalls.size(), 1u);
    EXPECT_EQ(webView().asyncCalls[0].body,
              "window.dispatchEvent(new CustomEvent('tallowby-file-dialog', {detail: payload}));");
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"kind":"directory","path":"/home/u/音效"})");
}

// An empty optional means that the app leaves the setting alone, which is not the same as setting
// it to false.
struct PanelCase {
    const char* kind;
    PanelKind panel;
    const char* title;
    std::optional<bool> folders, files;
    std::optional<std::vector<std::string>> patterns;
    std::optional<std::string> name;
};

class Panels : public DialogTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(Panels, EachKindGetsItsPanel) {
    const PanelCase& c = GetParam();
    // The raw string ends just before the kind's value, so for save_wav the whole text is
    // {"kind":"save_wav"}.
    post(request(std::string(R"({"kind":")") + c.kind + "\"}"));
    ASSERT_TRUE(window().sheet.has_value()) << c.kind;
    const FilePanel& panel = *window().sheet;
    EXPECT_EQ(panel.kind, c.panel);
    EXPECT_EQ(panel.title, c.title);
    // Both sides are optionals, so a setting left unset does not pass for false, nor the other way
    // round.
    EXPECT_EQ(panel.canChooseDirectories, c.folders);
    EXPECT_EQ(panel.canChooseFiles, c.files);
    EXPECT_EQ(panel.nameFieldStringValue, c.name);
    if (c.panel == PanelKind::Open) {
        // An open panel must set these two to false itself; an unset value would fail the
        // comparison.
        EXPECT_EQ(panel.allowsMultipleSelection, false);
        EXPECT_EQ(panel.canCreateDirectories, false);
    } else {
        // Save panels keep the toolkit's defaults for everything but title, name and type.
        EXPECT_FALSE(panel.allowsMultipleSelection.has_value());
        EXPECT_FALSE(panel.canCreateDirectories.has_value());
    }
    // Gathers the patterns of all the types into one list. It stays unset when the panel has no
    // restriction, so no restriction and a restriction to nothing remain distinct.
    std::optional<std::vector<std::string>> patterns;
    if (panel.allowedContentTypes) {
        patterns.emplace();
        for (const auto& type : *panel.allowedContentTypes)
            patterns->insert(patterns->end(), type.patterns.begin(), type.patterns.end());
    }
    EXPECT_EQ(patterns, c.patterns);
}

using Patterns = std::vector<std::string>;
// Each row is a kind the page may ask for with its complete panel. A new kind needs a row here,
// and its name must suit a test name, since it is used as one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Panels,
    ::testing::Values(
        PanelCase{"directory", PanelKind::Open, "选择本机音效文件夹", true, false, std::nullopt, std::nullopt},
        PanelCase{"audio_file", PanelKind::Open, "选择新的音效文件", false, true, std::nullopt, std::nullopt},
        PanelCase{"catalog_file", PanelKind::Open, "选择音效库备份文件", false, true,
                  Patterns{"*.sqlite", "*.sqlite3", "*.db"}, std::nullopt},
        PanelCase{"catalog_parent", PanelKind::Open, "选择恢复副本的父文件夹", true, false, std::nullopt, std::nullopt},
        PanelCase{"catalog_activation", PanelKind::Open, "选择已有的恢复副本目录", true, false, std::nullopt,
                  std::nullopt},
        PanelCase{"catalog_save", PanelKind::Save, "保存新音效库备份（不会覆盖已有文件）", std::nullopt, std::nullopt,
                  Patterns{"*.sqlite"}, "TESKAR_SOUND_音效库备份.sqlite"},
        PanelCase{"save_wav", PanelKind::Save, "保存音频选区", std::nullopt, std::nullopt, Patterns{"*.wav"},
                  "TESKAR 选区.wav"}),
    [](const auto& testInfo) { return std::string(testInfo.param.kind); });

TEST(PanelContentTypes, UnknownExtensionsAreLeftOutAndTheListIsStillSet) {
    FakeToolkit toolkit;
    // Makes the toolkit know no type for any of the three extensions that catalog_file asks for.
    toolkit.unknownExtensions = {"sqlite", "sqlite3", "db"};
    FilePanel open = panelForKind("catalog_file", toolkit);
    ASSERT_TRUE(open.allowedContentTypes.has_value());
    EXPECT_TRUE(open.allowedContentTypes->empty());
    // A save panel behaves differently from an open one: with no known type its list is left
    // unset, where the open panel above keeps a list that is set but empty.
    FilePanel save = panelForKind("catalog_save", toolkit);
    EXPECT_FALSE(save.allowedContentTypes.has_value()) << "no type for sqlite: no restriction";
}

// The change is applied to a request that would otherwise open a panel, so each row shows that its
// one difference is enough to have it dropped.
struct DroppedCase {
    const char* name;
    std::function<void(ScriptMessage&, DialogTest&)> change;
};

class DroppedRequests : public DialogTest, public ::testing::WithParamInterface<DroppedCase> {};

// A dropped request leaves no trace: no dialog state, no panel even for a moment, since panels
// also keeps closed ones, and no event to the page.
TEST_P(DroppedRequests, GetNoAnswerAndChangeNothing) {
    ScriptMessage message = request(R"({"kind":"directory"})");
    GetParam().change(message, *this);
    post(message);
    EXPECT_FALSE(app->isDialogOpen());
    EXPECT_TRUE(window().panels.empty());
    EXPECT_TRUE(webView().asyncCalls.empty());
}

// Takes a C string, so the text ends at its first zero byte. The case with a raw NUL therefore
// sets bodyJson itself, from a std::string.
void body(ScriptMessage& m, const char* json) { m.bodyJson = json; }

// The first rows spoil the sender: handler name, frame, web view, origin. The later ones keep the
// sender and spoil the body, which must be an object with the single member kind and a known
// string as its value.
INSTANTIATE_TEST_SUITE_P(
    Checks, DroppedRequests,
    ::testing::Values(
        DroppedCase{"OtherHandlerName", [](ScriptMessage& m, DialogTest&) { m.name = "other"; }},
        DroppedCase{"SubFrame", [](ScriptMessage& m, DialogTest&) { m.isMainFrame = false; }},
        DroppedCase{"OtherWebView",
                    [](ScriptMessage& m, DialogTest&) {
                        // The message keeps only a pointer, so the other web view is static and
                        // still exists when the message is posted after this function has
                        // returned.
                        static FakeWebView other{WebViewConfiguration{}};
                        m.webView = &other;
                    }},
        DroppedCase{"Https", [](ScriptMessage& m, DialogTest&) { m.securityOrigin.protocol = "https"; }},
        DroppedCase{"Localhost", [](ScriptMessage& m, DialogTest&) { m.securityOrigin.host = "localhost"; }},
        DroppedCase{"OtherPort", [](ScriptMessage& m, DialogTest&) { m.securityOrigin.port = kPort + 1; }},
        DroppedCase{"OpaqueOrigin",
                    [](ScriptMessage& m, DialogTest&) {
                        m.securityOrigin = {"", "", 0};
                    }},
        DroppedCase{"Array", [](ScriptMessage& m, DialogTest&) { body(m, R"(["directory"])"); }},
        DroppedCase{"Number", [](ScriptMessage& m, DialogTest&) { body(m, "3"); }},
        DroppedCase{"String", [](ScriptMessage& m, DialogTest&) { body(m, R"("directory")"); }},
        DroppedCase{"Null", [](ScriptMessage& m, DialogTest&) { body(m, "null"); }},
        DroppedCase{"EmptyObject", [](ScriptMessage& m, DialogTest&) { body(m, "{}"); }},
        DroppedCase{"TwoMembers", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":"directory","x":1})"); }},
        DroppedCase{"OtherKey", [](ScriptMessage& m, DialogTest&) { body(m, R"({"type":"directory"})"); }},
        DroppedCase{"KindIsANumber", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":1})"); }},
        DroppedCase{"KindIsNull", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":null})"); }},
        DroppedCase{"KindIsAnObject", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":{"a":1}})"); }},
        DroppedCase{"OtherLetterCase", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":"Directory"})"); }},
        DroppedCase{"UnknownKind", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":"shell"})"); }},
        DroppedCase{"NotJson", [](ScriptMessage& m, DialogTest&) { body(m, "{kind:"); }},
        // The whole text counts: a NUL inside the kind or the key does not end it there.
        DroppedCase{"NulInKind", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":"directory\u0000junk"})"); }},
        DroppedCase{"NulAtEndOfKind", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind":"directory\u0000"})"); }},
        DroppedCase{"NulInKey", [](ScriptMessage& m, DialogTest&) { body(m, R"({"kind\u0000x":"directory"})"); }},
        DroppedCase{"RawNulInBody",
                    [](ScriptMessage& m,
                       DialogTest&) { m.bodyJson = std::string(R"({"kind":"directory)") + '\0' + R"(junk"})"; }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Uses the plain fixture, because DialogTest would verify the page first. The message claims the
// right origin, but no endpoint has been confirmed for it to match.
TEST_F(ControllerTest, RequestBeforeTheEndpointIsVerifiedIsDropped) {
    launch();
    app->didReceiveScriptMessage(pageMessage(R"({"kind":"directory"})", kPort));
    EXPECT_FALSE(app->isDialogOpen());
    EXPECT_TRUE(window().panels.empty());
}

TEST_F(DialogTest, SecondRequestWhileAPanelIsUpIsNeverAnswered) {
    post(request(R"({"kind":"directory"})"));
    // Unlike a download, a second request is not put in a queue: it is dropped, and the page gets
    // no event for it.
    post(request(R"({"kind":"save_wav"})"));
    EXPECT_EQ(window().panels.size(), 1u);
    window().endSheet({kModalResponseCancel, std::nullopt});
    ASSERT_EQ(webView().asyncCalls.size(), 1u);
    // The single answer names directory, so it belongs to the first request and closing the panel
    // did not serve the second.
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"kind":"directory","path":null})");

    // After the panel has closed, a new request is served normally.
    post(request(R"({"kind":"save_wav"})"));
    ASSERT_EQ(window().panels.size(), 2u);
    // The escapes cover a space and the bytes of 选区, which the page receives as plain text.
    window().endSheet({kModalResponseOK, "file:///tmp/TESKAR%20%E9%80%89%E5%8C%BA.wav"});
    EXPECT_EQ(webView().asyncCalls.back().payloadJson, R"({"kind":"save_wav","path":"/tmp/TESKAR 选区.wav"})");
}

TEST_F(DialogTest, ChoicesThatAreNotLocalFilesAnswerNull) {
    // The first result carries a usable address together with a cancel: the response decides, and
    // the address is ignored.
    for (auto result : {PanelResult{kModalResponseCancel, "file:///tmp/x"}, PanelResult{kModalResponseOK, std::nullopt},
                        PanelResult{kModalResponseOK, "sftp://host/tmp/x"}}) {
        post(request(R"({"kind":"audio_file"})"));
        window().endSheet(result);
        EXPECT_EQ(webView().asyncCalls.back().payloadJson, R"({"kind":"audio_file","path":null})");
    }
}

TEST_F(DialogTest, AnEscapedBackslashBeforeU0000IsNoNul) {
    // "\\u0000" is a backslash and the text "u0000": not a NUL, and not a kind either.
    EXPECT_EQ(requestedKind(R"({"kind":"a\\u0000"})"), std::optional<std::string>("a\\u0000"));
    // requestedKind() only takes the string out of the body. Whether it names a panel is not its
    // concern, which is why the text above comes back although no such kind exists.
    EXPECT_EQ(requestedKind(R"({"kind":"directory"})"), std::optional<std::string>("directory"));
}

// A name in another encoding than UTF-8 cannot be given to the page as text: the page still
// gets its answer, with null.
TEST_F(DialogTest, APathThatIsNotUtf8IsAnsweredAsNull) {
    // The three kinds stand for a folder panel, a save panel and a file panel, so the rule is
    // shown to hold for each sort of choice.
    for (const char* kind : {"directory", "save_wav", "audio_file"}) {
        post(request(std::string(R"({"kind":")") + kind + "\"}"));
        // E9 followed by a slash is a cut-off sequence, and FF and FE never occur in UTF-8, so the
        // decoded path cannot be written as text.
        window().endSheet({kModalResponseOK, "file:///tmp/caf%E9/%FF%FE.wav"});
        EXPECT_FALSE(app->isDialogOpen());
        EXPECT_EQ(webView().asyncCalls.back().payloadJson, std::string(R"({"kind":")") + kind + R"(","path":null})");
    }
    // One answer for each of the three requests: a bad path must not leave the page waiting.
    EXPECT_EQ(webView().asyncCalls.size(), 3u);
}

// A quit with a panel up goes on as in Ready: the stop starts and the panel goes, answered
// as cancelled.
TEST_F(DialogTest, AQuitWithAPanelUpStopsTheServerAndCancelsThePanel) {
    post(request(R"({"kind":"catalog_save"})"));
    ASSERT_TRUE(window().sheet.has_value());
    // Calls terminate() directly and not quitFromMenu(), so the main queue is not run and
    // everything checked below has happened within the call itself.
    fake.application.terminate();
    EXPECT_TRUE(app->isQuitPending());
    EXPECT_TRUE(app->isStopping());
    // 15 is SIGTERM, sent once: the server is asked to end while the panel is still being dealt
    // with.
    EXPECT_EQ(server().signals, std::vector<int>{15});
    EXPECT_FALSE(window().sheet.has_value());
    EXPECT_FALSE(app->isDialogOpen());
    // A page with an open file request is answered even during a stop, whereas downloads cancelled
    // by a stop send nothing.
    ASSERT_EQ(webView().asyncCalls.size(), 1u);
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"kind":"catalog_save","path":null})");
}

// Once the stop has begun, a page that keeps asking gets no panel, over the stop or over
// the failure alert that may follow it.
TEST_F(DialogTest, NoPanelOpensOnceTheStopHasBegun) {
    // The page was verified in SetUp and the request is a good one, so only the stop that fail()
    // begins can be what drops it.
    app->fail("本地服务已停止，请重新打开并检查音效库。");
    post(request(R"({"kind":"directory"})"));
    EXPECT_FALSE(window().sheet.has_value());
    EXPECT_TRUE(window().panels.empty());
    EXPECT_FALSE(app->isDialogOpen());
}

TEST_F(DialogTest, ControllerGoneWhenThePanelClosesDoesNothing) {
    post(request(R"({"kind":"directory"})"));
    // Holds the web view beyond the app's life, so that its script calls can still be read at the
    // end.
    auto webViewKept = fake.toolkit.webView;
    // The fake application was given a bare pointer to the app, so it is cleared before the app is
    // destroyed and cannot be left dangling.
    fake.application.setDelegate(nullptr);
    app.reset();
    // The answer is a valid local path, so the empty list of calls shows that the missing app
    // ended the matter and not a bad choice.
    window().endSheet({kModalResponseOK, "file:///tmp"});
    EXPECT_TRUE(webViewKept->asyncCalls.empty());
}

TEST(DialogPayload, EscapesTextAndCarriesARealNull) {
    // The quote, the backslash and the line break each need an escape to keep the payload valid
    // JSON. Without a path the value is the bare word null, not a string that a page could take
    // for a file name.
    EXPECT_EQ(dialogResultPayload("directory", std::string("/tmp/a\"b\\c\n")),
              R"({"kind":"directory","path":"/tmp/a\"b\\c\n"})");
    EXPECT_EQ(dialogResultPayload("save_wav", std::nullopt), R"({"kind":"save_wav","path":null})");
}

}  // namespace
}  // namespace wendlow::testing
