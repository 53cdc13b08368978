// Files across the window's edge: which drops reach the page and how, which drag requests
// start a drag, and what the page hears when it ends.
#include <functional>

#include "bridge/FileTransfer.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Drives file transfers in both directions between the desktop and the page, using the fake
// platform of the controller fixture. A drop enters through the web view's drop delegate, is
// reduced to local paths and leaves as one asynchronous script call. A drag request enters as a
// script message, has to pass checks on its sender, the current state and its paths, and then
// shows up in the fake web view's drags, whose completion callback ends the drag and reports to
// the page. The tests rely on what SetUp arranges: a ready page on kPort, known paths and a held
// primary button. The refusal tables start from that working setup and spoil it case by case.
constexpr int kPort = 45124;
// The script text is fixed and refers to its data only as payload. The JSON is handed over
// separately, so a quote in a file name cannot change the script.
constexpr const char* kDropScript = "window.dispatchEvent(new CustomEvent('tallowby-drop', {detail: payload}));";
constexpr const char* kDragEndScript = "window.dispatchEvent(new CustomEvent('tallowby-drag-end', {detail: payload}));";

using Paths = std::vector<std::string>;

// --- which URIs of a drop are local paths ------------------------------------------------

struct UriCase {
    // Becomes the last part of the test's name, so it has to be unique within its table and a
    // valid GoogleTest name.
    const char* name;
    Paths uris;
    // The expected result in order, empty when no URI is a usable local path.
    Paths paths;
};

class DroppedUris : public ::testing::TestWithParam<UriCase> {};

// Comparing whole vectors checks order and omissions together. In OtherHostLeftOut two URIs go in
// and only "/a" comes out: an unusable URI is skipped without discarding the rest of the drop.
TEST_P(DroppedUris, LeaveTheLocalPathsInTheirOrder) { EXPECT_EQ(droppedPaths(GetParam().uris), GetParam().paths); }

// A folder loses its trailing separator, but the root keeps its own, since removing it would leave
// an empty path. Decoding comes with two conditions: %FF%FE gives bytes that are not valid UTF-8,
// and %00 gives a NUL, at which a C string would end, turning "/tmp/a%00b" into "/tmp/a". Both
// kinds are left out rather than shortened or repaired.
INSTANTIATE_TEST_SUITE_P(
    Uris, DroppedUris,
    ::testing::Values(
        UriCase{"File", {"file:///home/u/a.wav"}, {"/home/u/a.wav"}},
        UriCase{"PercentEncodingUndone", {"file:///home/u/%E9%9F%B3%E6%95%88%201.wav"}, {"/home/u/音效 1.wav"}},
        UriCase{"FolderWithoutTrailingSeparator", {"file:///home/u/sounds/"}, {"/home/u/sounds"}},
        UriCase{"RootStays", {"file:///"}, {"/"}}, UriCase{"Localhost", {"file://localhost/tmp/x.wav"}, {"/tmp/x.wav"}},
        UriCase{"OrderKept", {"file:///b", "file:///a", "file:///c"}, {"/b", "/a", "/c"}},
        UriCase{"OtherHostLeftOut", {"file://server/share/a.wav", "file:///a"}, {"/a"}},
        UriCase{"LinksLeftOut", {"https://example.com/a.wav", "http://127.0.0.1:45124/", "file:///a"}, {"/a"}},
        UriCase{"NotUtf8LeftOut", {"file:///tmp/%FF%FE.wav", "file:///tmp/ok.wav"}, {"/tmp/ok.wav"}},
        UriCase{"EncodedNulLeftOut", {"file:///tmp/a%00b"}, {}},
        UriCase{"NoUriLeftOut", {"/tmp/a.wav", "", "not a uri"}, {}}, UriCase{"Nothing", {}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- the controller ------------------------------------------------------------------------

class FileTransferTest : public ControllerTest {
protected:
    // The launch comes first because the web view exists only after it. The paths and the held
    // button are what an otherwise valid drag request needs, so a test that expects a refusal has
    // to take one of them away or break something else.
    void SetUp() override {
        launchToReady(kPort);
        fake.fileSystem.paths.insert({"/home/u/a.wav", "/home/u/音效", "/home/u/b.flac"});
        webView().primaryButtonHeld = true;
    }

    // Delivers straight to the delegate without asking canAcceptDrop first, so the tests also
    // cover the check made on delivery. A failed ASSERT returns from this helper only, not from
    // the test that called it.
    void drop(const Paths& uris, double x = 10, double y = 20) {
        ASSERT_EQ(webView().fileDropDelegate, app.get());
        webView().fileDropDelegate->viewDidReceiveDrop(FileDrop{uris, x, y});
    }
    bool acceptsDrops() { return webView().fileDropDelegate->canAcceptDrop(); }

    // Builds on the fixture's valid page message for kPort and changes only the handler name,
    // which is what separates a drag request from a dialog request.
    ScriptMessage dragRequest(const std::string& body) {
        ScriptMessage message = pageMessage(body, kPort);
        message.name = "tallowby-drag";
        return message;
    }
    void post(const ScriptMessage& message) { app->didReceiveScriptMessage(message); }
};

TEST_F(FileTransferTest, TheWebViewOffersItsDropsToTheController) { EXPECT_EQ(webView().fileDropDelegate, app.get()); }

TEST_F(FileTransferTest, ADropOfFilesAndAFolderReachesThePageWithItsPosition) {
    EXPECT_TRUE(acceptsDrops());
    // Three URIs become two paths: the web link goes, and the folder loses its percent encoding
    // and its last separator.
    drop({"file:///home/u/a.wav", "https://example.com/", "file:///home/u/%E9%9F%B3%E6%95%88/"}, 120.5, 64);
    ASSERT_EQ(webView().asyncCalls.size(), 1u);
    EXPECT_EQ(webView().asyncCalls[0].body, kDropScript);
    // The coordinates are doubles, so 64 is written as 64.0. The comparison is on exact text,
    // which also fixes the order of the members.
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"paths":["/home/u/a.wav","/home/u/音效"],"x":120.5,"y":64.0})");
}

// When no local path remains, no event is sent at all, not even one with an empty list.
TEST_F(FileTransferTest, ADropWithoutLocalFilesTellsThePageNothing) {
    drop({"https://example.com/page", "http://127.0.0.1:45124/other"});
    drop({});  // text
    EXPECT_TRUE(webView().asyncCalls.empty());
}

struct StateCase {
    const char* name;
    // Brings the ready controller into the state under test, and runs before anything is measured.
    std::function<void(FileTransferTest&)> enter;
};

class RefusedDrops : public FileTransferTest, public ::testing::WithParamInterface<StateCase> {
public:
    // The table's lambdas are not members of the fixture and cannot reach its protected post, so
    // this public static one takes the fixture as an argument. It also hides the inherited post
    // inside this class.
    static void post(FileTransferTest& test, const ScriptMessage& message) {
        test.app->didReceiveScriptMessage(message);
    }
};

TEST_P(RefusedDrops, AreRefusedAndDeliverNothing) {
    GetParam().enter(*this);
    // Counted after the state is entered, because entering it may itself send the page something.
    // Only calls caused by the drop should make a difference.
    const std::size_t before = webView().asyncCalls.size();
    EXPECT_FALSE(acceptsDrops());
    // The drop is delivered despite the refusal, so a controller that only answered canAcceptDrop
    // correctly would still fail here.
    drop({"file:///home/u/a.wav"});
    EXPECT_EQ(webView().asyncCalls.size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    States, RefusedDrops,
    ::testing::Values(StateCase{"PanelOpen",
                                [](FileTransferTest& test) {
                                    // A dialog request from the page opens the panel as a sheet on
                                    // the window, so this state is reached by the real route and
                                    // not by setting a field.
                                    RefusedDrops::post(test, test.pageMessage(R"({"kind":"directory"})", kPort));
                                    ASSERT_TRUE(test.window().sheet.has_value());
                                }},
                      StateCase{"AlertUp", [](FileTransferTest& test) { test.fake.application.modal = true; }},
                      StateCase{"OverlayUp", [](FileTransferTest& test) { test.overlay().setHidden(false); }},
                      StateCase{"Stopping", [](FileTransferTest& test) { test.app->fail("x"); }},
                      StateCase{"Quitting", [](FileTransferTest& test) { test.quitFromMenu(); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FileTransferBeforeReady, DropsAreRefusedUntilThePageIsVerified) {
    // FileTransferTest would already have launched to ready in SetUp. A plain object of the base
    // fixture lets the test stop at each earlier stage, and the empty TestBody is needed because
    // the GoogleTest base class is abstract.
    struct Start : ControllerTest {
        void TestBody() override {}
    } test;
    test.launch();
    FileDropDelegate* delegate = test.webView().fileDropDelegate;
    ASSERT_NE(delegate, nullptr);
    EXPECT_FALSE(delegate->canAcceptDrop()) << "starting";
    // The announcement gives the controller a port, but the page there is not verified yet, so
    // drops stay refused.
    test.serverWrites(ControllerTest::announcement(kPort));
    EXPECT_FALSE(delegate->canAcceptDrop()) << "checking";
    delegate->viewDidReceiveDrop(FileDrop{{"file:///tmp/a.wav"}, 1, 1});
    EXPECT_TRUE(test.webView().asyncCalls.empty());
}

TEST_F(FileTransferTest, ADragRequestStartsADragAndThePageHearsItsEnd) {
    post(dragRequest(R"({"paths":["/home/u/a.wav","/home/u/音效"]})"));
    ASSERT_EQ(webView().drags.size(), 1u);
    EXPECT_EQ(webView().drags[0].paths, (Paths{"/home/u/a.wav", "/home/u/音效"}));
    EXPECT_TRUE(app->isFileDragInProgress());
    EXPECT_TRUE(webView().asyncCalls.empty());

    // This path exists and the button is still held, so only the drag in progress can be the
    // reason for the refusal.
    post(dragRequest(R"({"paths":["/home/u/b.flac"]})"));
    EXPECT_EQ(webView().drags.size(), 1u) << "one drag at a time";

    // The argument says whether the files were dropped somewhere, and it reaches the page as
    // "dropped". The paths reported are those of the drag that ran, not those of the request
    // refused meanwhile.
    webView().drags[0].completion(true);
    EXPECT_FALSE(app->isFileDragInProgress());
    ASSERT_EQ(webView().asyncCalls.size(), 1u);
    EXPECT_EQ(webView().asyncCalls[0].body, kDragEndScript);
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"paths":["/home/u/a.wav","/home/u/音效"],"dropped":true})");

    // The end of the first drag makes room for another. A drag that ends without a drop is
    // reported too, so the page hears the end either way.
    post(dragRequest(R"({"paths":["/home/u/b.flac"]})"));
    ASSERT_EQ(webView().drags.size(), 2u);
    webView().drags[1].completion(false);
    EXPECT_EQ(webView().asyncCalls.back().payloadJson, R"({"paths":["/home/u/b.flac"],"dropped":false})");
}

// If the failed start left the controller marked as dragging, the one-at-a-time rule would refuse
// the second request as well. The fake records only the drag that started, hence a count of 1.
TEST_F(FileTransferTest, ADragThatCannotStartLeavesNoneInProgress) {
    webView().dragCanStart = false;
    post(dragRequest(R"({"paths":["/home/u/a.wav"]})"));
    EXPECT_FALSE(app->isFileDragInProgress());
    webView().dragCanStart = true;
    post(dragRequest(R"({"paths":["/home/u/a.wav"]})"));
    EXPECT_EQ(webView().drags.size(), 1u);
}

TEST_F(FileTransferTest, AThousandPathsAreTheLimit) {
    std::string body = R"({"paths":[)";
    // Makes /many/0 to /many/999 exist and lists them in the body. The array is left open so that
    // it can be closed at 1000 paths first and extended to 1001 afterwards.
    for (int index = 0; index < 1000; ++index) {
        std::string path = "/many/" + std::to_string(index);
        fake.fileSystem.paths.insert(path);
        // The comma goes before each entry except the first: index 0 adds "/many/0" alone, index 1
        // adds a comma and then "/many/1".
        body += (index ? ",\"" : "\"") + path + "\"";
    }
    post(dragRequest(body + "]}"));
    ASSERT_EQ(webView().drags.size(), 1u);
    EXPECT_EQ(webView().drags[0].paths.size(), 1000u);
    // Ends the first drag, as otherwise the next request would be refused for the drag in progress
    // and the limit would go untested.
    webView().drags[0].completion(false);

    // The extra path exists too, so the count is the only thing wrong with the request.
    fake.fileSystem.paths.insert("/many/1000");
    post(dragRequest(body + R"(,"/many/1000"]})"));
    EXPECT_EQ(webView().drags.size(), 1u) << "1001 paths";
}

struct DragCase {
    const char* name;
    // Runs just before the message is posted and may alter the message, the state around it, or
    // both.
    std::function<void(ScriptMessage&, FileTransferTest&)> change;
};

class DroppedDragRequests : public FileTransferTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DroppedDragRequests, StartNoDragAndGetNoAnswer) {
    // Valid as it stands, so a refusal comes from the case's change.
    ScriptMessage message = dragRequest(R"({"paths":["/home/u/a.wav"]})");
    GetParam().change(message, *this);
    post(message);
    EXPECT_TRUE(webView().drags.empty());
    EXPECT_FALSE(app->isFileDragInProgress());
    EXPECT_TRUE(webView().asyncCalls.empty());
    // A refused drag request must not be taken for a dialog request either, which matters most for
    // the case that uses the dialog handler's name.
    EXPECT_TRUE(window().panels.empty());
}

// Replaces only the JSON and leaves the sender's details valid, so these cases test the body
// alone.
void body(ScriptMessage& m, const char* json) { m.bodyJson = json; }

INSTANTIATE_TEST_SUITE_P(
    Checks, DroppedDragRequests,
    ::testing::Values(
        DragCase{"DialogHandlerName", [](ScriptMessage& m, FileTransferTest&) { m.name = "tallowby"; }},
        DragCase{"OtherHandlerName", [](ScriptMessage& m, FileTransferTest&) { m.name = "tallowby-drop"; }},
        DragCase{"SubFrame", [](ScriptMessage& m, FileTransferTest&) { m.isMainFrame = false; }},
        DragCase{"OtherWebView",
                 [](ScriptMessage& m, FileTransferTest&) {
                     // Static because the message keeps a pointer to it, and the message is posted
                     // after this lambda has returned.
                     static FakeWebView other{WebViewConfiguration{}};
                     m.webView = &other;
                 }},
        DragCase{"OtherPort", [](ScriptMessage& m, FileTransferTest&) { m.securityOrigin.port = kPort + 1; }},
        DragCase{"Localhost", [](ScriptMessage& m, FileTransferTest&) { m.securityOrigin.host = "localhost"; }},
        DragCase{"Https", [](ScriptMessage& m, FileTransferTest&) { m.securityOrigin.protocol = "https"; }},
        DragCase{"OpaqueOrigin",
                 [](ScriptMessage& m, FileTransferTest&) {
                     m.securityOrigin = {"", "", 0};
                 }},
        DragCase{"NoButtonHeld",
                 [](ScriptMessage&, FileTransferTest& test) { test.webView().primaryButtonHeld = false; }},
        DragCase{
            "MissingFile",
            [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home/u/a.wav","/home/u/gone.wav"]})"); }},
        DragCase{"SecondMember",
                 [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home/u/a.wav"],"x":1})"); }},
        DragCase{"NoPaths", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":[]})"); }},
        DragCase{"PathsNotAnArray",
                 [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":"/home/u/a.wav"})"); }},
        DragCase{"RelativePath",
                 [](ScriptMessage& m, FileTransferTest& test) {
                     // The relative path is made to exist, so it is refused for being relative and
                     // not for being missing.
                     test.fake.fileSystem.paths.insert("a.wav");
                     body(m, R"({"paths":["a.wav"]})");
                 }},
        DragCase{"EmptyPath", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":[""]})"); }},
        DragCase{"PathNotText", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":[1]})"); }},
        DragCase{"NullPath", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":[null]})"); }},
        DragCase{"EscapedNul",
                 [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home/u/a.wav\u0000x"]})"); }},
        DragCase{"OtherKey", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"files":["/home/u/a.wav"]})"); }},
        DragCase{"DialogBody", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"kind":"directory"})"); }},
        DragCase{"Array", [](ScriptMessage& m, FileTransferTest&) { body(m, R"(["/home/u/a.wav"])"); }},
        DragCase{"NotJson", [](ScriptMessage& m, FileTransferTest&) { body(m, "{paths:"); }},
        DragCase{"Stopping", [](ScriptMessage&, FileTransferTest& test) { test.app->fail("x"); }},
        // Only regular files and folders, by their normal absolute path, outside /proc and /sys.
        DragCase{"AFifo",
                 [](ScriptMessage& m, FileTransferTest& test) {
                     test.fake.fileSystem.paths.insert("/home/u/pipe");
                     // The path exists but is marked as a special file, which shows that existence
                     // alone is not enough.
                     test.fake.fileSystem.specialFiles.insert("/home/u/pipe");
                     body(m, R"({"paths":["/home/u/pipe"]})");
                 }},
        DragCase{"InProc",
                 [](ScriptMessage& m, FileTransferTest& test) {
                     test.fake.fileSystem.paths.insert("/proc/self/environ");
                     // Listed as an existing regular file, so only its place under /proc can rule
                     // it out.
                     test.fake.fileSystem.files.insert("/proc/self/environ");
                     body(m, R"({"paths":["/proc/self/environ"]})");
                 }},
        DragCase{"ALinkIntoSys",
                 [](ScriptMessage&, FileTransferTest& test) {
                     test.fake.fileSystem.paths.insert("/sys/kernel");
                     // The request still names /home/u/a.wav, which is acceptable by its spelling.
                     // It is refused for where the link leads, so the location rule has to be
                     // applied to the resolved path.
                     test.fake.fileSystem.links["/home/u/a.wav"] = "/sys/kernel";
                 }},
        DragCase{"ParentPart",
                 [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home/u/../u/a.wav"]})"); }},
        DragCase{"DotPart", [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home/./u/a.wav"]})"); }},
        DragCase{"DoubleSeparator",
                 [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home//u/a.wav"]})"); }},
        DragCase{"SeparatorAtTheEnd",
                 [](ScriptMessage& m, FileTransferTest&) { body(m, R"({"paths":["/home/u/音效/"]})"); }},
        // Nothing of the page acts while something of ours is over it.
        DragCase{"OverAFilePanel", [](ScriptMessage&, FileTransferTest& test) { test.window().sheet = FilePanel{}; }},
        DragCase{"OverAnAlert", [](ScriptMessage&, FileTransferTest& test) { test.fake.application.modal = true; }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Nothing is asked of the file system before the request has passed every other check.
TEST_F(FileTransferTest, NoPathIsLookedAtForARequestFromAnotherFrame) {
    ScriptMessage message = dragRequest(R"({"paths":["/home/u/a.wav"]})");
    message.isMainFrame = false;
    // The launch has already queried the file system, so the test compares counts instead of
    // expecting none.
    const std::size_t before = fake.fileSystem.queried.size();
    post(message);
    EXPECT_EQ(fake.fileSystem.queried.size(), before);
}

// These functions work on text alone: requestedPaths accepts "/a" without a file system to look it
// up in, so existence has to be checked elsewhere. Quotes in a path are escaped, and a whole
// coordinate keeps its decimal, 0 becoming 0.0.
TEST(FileTransferFormats, PayloadsAreJsonWithTheirMembersInOrder) {
    EXPECT_EQ(dropEventPayload({"/a \"b\""}, 0, 1.25), R"({"paths":["/a \"b\""],"x":0.0,"y":1.25})");
    EXPECT_EQ(dragEndPayload({"/a", "/b"}, false), R"({"paths":["/a","/b"],"dropped":false})");
    EXPECT_EQ(requestedPaths(R"({"paths":["/a","/音效 1"]})"), (Paths{"/a", "/音效 1"}));
}

}  // namespace
}  // namespace wendlow::testing
