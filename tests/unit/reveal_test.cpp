// Files and folders of the page shown in the file manager: which requests are asked of it,
// and what the page hears when it has answered.
#include <functional>

#include "bridge/FileTransfer.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

constexpr int kPort = 45125;
// Compared word for word with what the app runs in the page, so a change to the event's name or
// shape has to be made here too. The payload is handed over separately as JSON and is not pasted
// into the script.
constexpr const char* kRevealScript = "window.dispatchEvent(new CustomEvent('tallowby-reveal', {detail: payload}));";

using Paths = std::vector<std::string>;

class RevealTest : public ControllerTest {
protected:
    // Every test starts with a verified page. `paths` holds what exists and `files` which of those
    // are regular files, so 音效, listed in `paths` alone, stands for a folder.
    void SetUp() override {
        launchToReady(kPort);
        fake.fileSystem.paths.insert({"/home/u/a.wav", "/home/u/音效", "/home/u/b 100%.flac"});
        fake.fileSystem.files.insert({"/home/u/a.wav", "/home/u/b 100%.flac"});
    }

    // The handler's name decides what a message means, so a reveal is an ordinary page message
    // under another name.
    ScriptMessage revealRequest(const std::string& body) {
        ScriptMessage message = pageMessage(body, kPort);
        message.name = "tallowby-reveal";
        return message;
    }
    void post(const ScriptMessage& message) { app->didReceiveScriptMessage(message); }
    std::vector<FakeFileManager::Reveal>& reveals() { return fake.fileManager.reveals; }
};

TEST_F(RevealTest, TheFilesAreRevealedAndThePageHearsWhetherTheyWereShown) {
    post(revealRequest(R"({"paths":["/home/u/a.wav","/home/u/音效"]})"));
    ASSERT_EQ(reveals().size(), 1u);
    EXPECT_EQ(reveals()[0].paths, (Paths{"/home/u/a.wav", "/home/u/音效"}));
    EXPECT_TRUE(webView().asyncCalls.empty()) << "the answer waits for the file manager";

    // The first argument is the request's place in the list of reveals, the second whether the
    // file manager showed the files.
    fake.fileManager.finish(0, true);
    ASSERT_EQ(webView().asyncCalls.size(), 1u);
    EXPECT_EQ(webView().asyncCalls[0].body, kRevealScript);
    // The payload repeats the requested paths, which lets the page match an answer to its request.
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"paths":["/home/u/a.wav","/home/u/音效"],"shown":true})");
}

TEST_F(RevealTest, RevealsUnderWayTogetherAreEachAnsweredInTheOrderTheyEnd) {
    post(revealRequest(R"({"paths":["/home/u/a.wav"]})"));
    post(revealRequest(R"({"paths":["/home/u/b 100%.flac"]})"));
    ASSERT_EQ(reveals().size(), 2u) << "a second request does not wait for the first";

    // The later request ends first, so the answers come in the reverse order of the requests. The
    // space and the percent sign in the name come back unchanged, since these are plain paths and
    // not URLs.
    fake.fileManager.finish(1, false);
    fake.fileManager.finish(0, true);
    ASSERT_EQ(webView().asyncCalls.size(), 2u);
    EXPECT_EQ(webView().asyncCalls[0].payloadJson, R"({"paths":["/home/u/b 100%.flac"],"shown":false})");
    EXPECT_EQ(webView().asyncCalls[1].payloadJson, R"({"paths":["/home/u/a.wav"],"shown":true})");
}

TEST_F(RevealTest, AStopThatBeginsMeanwhileCancelsTheRevealAndLeavesThePageWithoutAnAnswer) {
    post(revealRequest(R"({"paths":["/home/u/a.wav"]})"));
    ASSERT_EQ(reveals().size(), 1u);
    // Keeps the server alive after the first signal; otherwise the stop could finish before the
    // reveal's part in it can be looked at.
    server().ignoresTerminate = true;
    quitFromMenu();
    EXPECT_TRUE(app->isStopping());
    EXPECT_EQ(fake.fileManager.cancels, 1);
    EXPECT_TRUE(reveals()[0].cancelled);
    // The answer of a file manager that replied all the same reaches nobody.
    reveals()[0].completion(true);
    // Runs whatever is queued, so that an answer that was posted instead of sent at once would
    // show up as well.
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(webView().asyncCalls.empty());
    EXPECT_FALSE(app->hasStopFinished()) << "the stop waits for the server, not for the file manager";
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(app->hasStopFinished());
}

// The list is left open, without its closing "]}", so that the same text can be closed at 1000
// paths or go on to one more.
TEST_F(RevealTest, AThousandPathsAreTheLimit) {
    std::string body = R"({"paths":[)";
    for (int index = 0; index < 1000; ++index) {
        std::string path = "/many/" + std::to_string(index);
        fake.fileSystem.paths.insert(path);
        // The first path gets no comma before it: index 0 adds "/many/0", index 1 adds ,"/many/1".
        body += (index ? ",\"" : "\"") + path + "\"";
    }
    post(revealRequest(body + "]}"));
    ASSERT_EQ(reveals().size(), 1u);
    EXPECT_EQ(reveals()[0].paths.size(), 1000u);
    // The extra path exists too, which leaves the count as the one reason to refuse.
    fake.fileSystem.paths.insert("/many/1000");
    post(revealRequest(body + R"(,"/many/1000"]})"));
    // The request is refused whole and not cut down to the first thousand, so the count stays at
    // the one reveal from before.
    EXPECT_EQ(reveals().size(), 1u) << "1001 paths";
}

// Each case gets a message that would be accepted and spoils it, or changes the state of the test
// around it.
struct RevealCase {
    const char* name;
    std::function<void(ScriptMessage&, RevealTest&)> change;
};

class RefusedReveals : public RevealTest, public ::testing::WithParamInterface<RevealCase> {};

TEST_P(RefusedReveals, AskNothingAndGetNoAnswer) {
    // The same body is accepted in the tests above, so a refusal below is owed to the case's
    // change.
    ScriptMessage message = revealRequest(R"({"paths":["/home/u/a.wav"]})");
    GetParam().change(message, *this);
    post(message);
    EXPECT_TRUE(reveals().empty());
    EXPECT_TRUE(webView().asyncCalls.empty());
    // No file panel may open either: a message that fails as a reveal is not taken up as a dialog
    // request.
    EXPECT_TRUE(window().panels.empty());
}

void body(ScriptMessage& m, const char* json) { m.bodyJson = json; }

// One bad path refuses the whole list: MissingPath also names a file that exists.
// LinkIntoTheKernelFileSystem leaves the path as it was and changes where it leads, so the target
// is judged and not just the spelling.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedReveals,
    ::testing::Values(
        RevealCase{"DragHandlerName", [](ScriptMessage& m, RevealTest&) { m.name = "tallowby-drag"; }},
        RevealCase{"OtherHandlerName", [](ScriptMessage& m, RevealTest&) { m.name = "tallowby-reveals"; }},
        RevealCase{"SubFrame", [](ScriptMessage& m, RevealTest&) { m.isMainFrame = false; }},
        RevealCase{"OtherWebView",
                   [](ScriptMessage& m, RevealTest&) {
                       // Static because the message keeps a pointer to the view and is posted
                       // after this lambda has returned.
                       static FakeWebView other{WebViewConfiguration{}};
                       m.webView = &other;
                   }},
        RevealCase{"OtherPort", [](ScriptMessage& m, RevealTest&) { m.securityOrigin.port = kPort + 1; }},
        RevealCase{"Localhost", [](ScriptMessage& m, RevealTest&) { m.securityOrigin.host = "localhost"; }},
        RevealCase{"Https", [](ScriptMessage& m, RevealTest&) { m.securityOrigin.protocol = "https"; }},
        RevealCase{"OpaqueOrigin", [](ScriptMessage& m, RevealTest&) { m.securityOrigin = {"", "", 0}; }},
        RevealCase{"MissingPath",
                   [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":["/home/u/a.wav","/home/u/gone.wav"]})"); }},
        RevealCase{"SecondMember", [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":["/home/u/a.wav"],"x":1})"); }},
        RevealCase{"NoPaths", [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":[]})"); }},
        RevealCase{"PathsNotAnArray", [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":"/home/u/a.wav"})"); }},
        RevealCase{"RelativePath",
                   [](ScriptMessage& m, RevealTest& test) {
                       // The relative name is made to exist, so that it is refused for its form
                       // and not as missing.
                       test.fake.fileSystem.paths.insert("a.wav");
                       body(m, R"({"paths":["a.wav"]})");
                   }},
        RevealCase{"DotDotPart", [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":["/home/u/x/../a.wav"]})"); }},
        RevealCase{"TrailingSeparator", [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":["/home/u/音效/"]})"); }},
        RevealCase{"PathNotText", [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":[1]})"); }},
        RevealCase{"EscapedNul",
                   [](ScriptMessage& m, RevealTest&) { body(m, R"({"paths":["/home/u/a.wav\u0000x"]})"); }},
        RevealCase{"DragBody", [](ScriptMessage& m, RevealTest&) { body(m, R"({"files":["/home/u/a.wav"]})"); }},
        RevealCase{"NotJson", [](ScriptMessage& m, RevealTest&) { body(m, "{paths:"); }},
        RevealCase{"SpecialFile",
                   [](ScriptMessage& m, RevealTest& test) {
                       // It exists but is a special file, and existing is not enough to be
                       // revealed.
                       test.fake.fileSystem.paths.insert("/home/u/pipe");
                       test.fake.fileSystem.specialFiles.insert("/home/u/pipe");
                       body(m, R"({"paths":["/home/u/pipe"]})");
                   }},
        RevealCase{"KernelFileSystem",
                   [](ScriptMessage& m, RevealTest& test) {
                       // Listed as an existing regular file, so nothing but its place under /proc
                       // can refuse it.
                       test.fake.fileSystem.paths.insert("/proc/self/environ");
                       test.fake.fileSystem.files.insert("/proc/self/environ");
                       body(m, R"({"paths":["/proc/self/environ"]})");
                   }},
        RevealCase{"LinkIntoTheKernelFileSystem",
                   [](ScriptMessage&, RevealTest& test) { test.fake.fileSystem.links["/home/u/a.wav"] = "/sys/kernel"; }},
        RevealCase{"Stopping", [](ScriptMessage&, RevealTest& test) { test.app->fail("x"); }},
        RevealCase{"Quitting", [](ScriptMessage&, RevealTest& test) { test.quitFromMenu(); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RevealBeforeReady, IsRefusedUntilThePageIsVerified) {
    // RevealTest would already have launched to a verified page, so this test builds a bare
    // fixture and launches it by hand. googletest declares TestBody pure virtual; the empty
    // override makes the struct usable as an object.
    struct Start : ControllerTest {
        void TestBody() override {}
    } test;
    test.launch();
    test.serverWrites(ControllerTest::announcement(kPort));
    // The server has announced itself but the probe has not been answered: the state this test is
    // about.
    ASSERT_TRUE(test.app->isCheckingEndpoint());
    ScriptMessage message = test.pageMessage(R"({"paths":["/tmp"]})", kPort);
    message.name = "tallowby-reveal";
    // The path exists and the origin's port matches the announcement, which leaves the unverified
    // page as the reason for the refusal.
    test.fake.fileSystem.paths.insert("/tmp");
    test.app->didReceiveScriptMessage(message);
    EXPECT_TRUE(test.fake.fileManager.reveals.empty());
}

}  // namespace
}  // namespace wendlow::testing
