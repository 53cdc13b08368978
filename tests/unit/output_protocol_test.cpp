// The server's startup output: lines, the announcement, the other-instance line, the limit.
#include "controller_fixture.h"
#include "server/AnnouncedUrl.h"

namespace wendlow::testing {
namespace {

// Feeds the server's output to the controller in chunks and checks what each line brings about.
// Bytes wait in pendingOutput until a line feed completes a line. A complete line is decoded,
// tested for the other-instance marker, and then tested for the announcement that starts the
// probe. Reading stops at an accepted announcement or at the marker, and the rest of the chunk
// stays in the buffer. The last two tests call the decoding and trimming functions directly.
constexpr const char* kOtherInstance = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。";

// Copies the waiting bytes into a string, so that they can be compared with text and printed when
// a check fails.
std::string buffered(const WendlowApp& app) {
    return std::string(app.pendingOutput().begin(), app.pendingOutput().end());
}

// The cuts fall inside the prefix, before the port and before the line feed. After the third chunk
// the URL looks complete, yet no probe starts, because more digits or a path could still follow on
// the same line.
TEST_F(ControllerTest, AnnouncementSplitOverChunksIsRecognisedWithItsLineFeed) {
    launch();
    serverWrites("Tallowby已");
    serverWrites("启动：http://127.0.0.1:");
    serverWrites("8123/");
    EXPECT_EQ(probeCount(), 0u);
    serverWrites("\n");
    ASSERT_EQ(probeCount(), 1u);
    EXPECT_EQ(probeSession().requests[0]->url, probeUrl(8123));
    EXPECT_TRUE(app->isCheckingEndpoint());
}

// The two ordinary lines are consumed without effect, the third line starts the probe for port
// 7000, and reading stops there.
TEST_F(ControllerTest, SeveralLinesInOneChunkAreExaminedInOrder) {
    launch();
    serverWrites(" * Serving Flask app\nWARNING: dev server\n" + announcement(7000) + "after\n");
    ASSERT_EQ(probeCount(), 1u);
    EXPECT_EQ(buffered(*app), "after\n") << "lines after the accepted announcement wait in the buffer";
}

struct AnnouncementCase {
    const char* name;
    // Each case brings its own line ending, which lets the last one leave it out and stay an
    // unfinished line.
    std::string line;
    bool accepted;
};

class Announcements : public ControllerTest, public ::testing::WithParamInterface<AnnouncementCase> {};

// An accepted line must both send one probe and set the checking flag. A rejected line must do
// neither, and it must not fail the run, since the real announcement may still come.
TEST_P(Announcements, OnlyTheExactLocalFormStartsTheProbe) {
    launch();
    serverWrites(GetParam().line);
    EXPECT_EQ(probeCount(), GetParam().accepted ? 1u : 0u);
    EXPECT_EQ(app->isCheckingEndpoint(), GetParam().accepted);
    EXPECT_FALSE(app->hasFailed()) << "a rejected announcement is dropped silently";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Announcements,
    ::testing::Values(
        AnnouncementCase{"Plain", "Tallowby已启动：http://127.0.0.1:5000/\n", true},
        AnnouncementCase{"CarriageReturnLineFeed", "Tallowby已启动：http://127.0.0.1:5000/\r\n", true},
        AnnouncementCase{"BlanksAroundTheUrl", "Tallowby已启动：  \thttp://127.0.0.1:5000/ \u3000\n", true},
        AnnouncementCase{"UnicodeLineSeparatorAfter", "Tallowby已启动：http://127.0.0.1:5000/\u2028\u0085\n", true},
        AnnouncementCase{"BlankBeforeThePrefix", " Tallowby已启动：http://127.0.0.1:5000/\n", false},
        AnnouncementCase{"AsciiColon", "Tallowby已启动:http://127.0.0.1:5000/\n", false},
        AnnouncementCase{"UpperCaseScheme", "Tallowby已启动：HTTP://127.0.0.1:5000/\n", false},
        AnnouncementCase{"Https", "Tallowby已启动：https://127.0.0.1:5000/\n", false},
        AnnouncementCase{"HostName", "Tallowby已启动：http://localhost:5000/\n", false},
        AnnouncementCase{"OtherLoopbackSpelling", "Tallowby已启动：http://127.1:5000/\n", false},
        AnnouncementCase{"NoPort", "Tallowby已启动：http://127.0.0.1/\n", false},
        AnnouncementCase{"NoSlash", "Tallowby已启动：http://127.0.0.1:5000\n", false},
        AnnouncementCase{"OtherPath", "Tallowby已启动：http://127.0.0.1:5000/app/\n", false},
        // The path counts as announced, before any dot segment is removed or escape decoded.
        AnnouncementCase{"DotSegment", "Tallowby已启动：http://127.0.0.1:5000/./\n", false},
        AnnouncementCase{"DotDotSegment", "Tallowby已启动：http://127.0.0.1:5000/a/..\n", false},
        AnnouncementCase{"EscapedDot", "Tallowby已启动：http://127.0.0.1:5000/%2e\n", false},
        AnnouncementCase{"EscapedSlash", "Tallowby已启动：http://127.0.0.1:5000/%2F\n", false},
        AnnouncementCase{"DoubleSlash", "Tallowby已启动：http://127.0.0.1:5000//\n", false},
        AnnouncementCase{"BareQuery", "Tallowby已启动：http://127.0.0.1:5000/?\n", false},
        AnnouncementCase{"Query", "Tallowby已启动：http://127.0.0.1:5000/?a=1\n", false},
        AnnouncementCase{"BareFragment", "Tallowby已启动：http://127.0.0.1:5000/#\n", false},
        AnnouncementCase{"EmptyUser", "Tallowby已启动：http://@127.0.0.1:5000/\n", false},
        AnnouncementCase{"User", "Tallowby已启动：http://me@127.0.0.1:5000/\n", false},
        AnnouncementCase{"UserAndPassword", "Tallowby已启动：http://me:pw@127.0.0.1:5000/\n", false},
        AnnouncementCase{"NotAUrl", "Tallowby已启动：not a url\n", false},
        AnnouncementCase{"NothingAfterThePrefix", "Tallowby已启动：\n", false},
        AnnouncementCase{"InvalidUtf8Byte", "Tallowby已启动：http://127.0.0.1:5000/\xff\n", false},
        AnnouncementCase{"NoLineFeedYet", "Tallowby已启动：http://127.0.0.1:5000/", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The first call stops after port 6001 and leaves the line for 6002 waiting. The next chunk makes
// the controller read on, and that line is then consumed without a probe because one was already
// started.
TEST_F(ControllerTest, SecondAnnouncementInTheSameChunkIsNeverProbed) {
    launch();
    serverWrites(announcement(6001) + announcement(6002));
    ASSERT_EQ(probeCount(), 1u);
    EXPECT_EQ(buffered(*app), announcement(6002));
    serverWrites("more\n");  // the next call drops the waiting announcement
    EXPECT_EQ(probeCount(), 1u);
    EXPECT_TRUE(app->pendingOutput().empty());
}

TEST_F(ControllerTest, AnnouncementAfterAFailedProbeStartsNoSecondProbe) {
    launch();
    // The server stays alive through the stop, so the second announcement arrives while the failed
    // run is still ending.
    server().ignoresTerminate = true;
    serverWrites(announcement(6001));
    probeSession().answer(0, HttpResponse{500, probeUrl(6001)});
    // Lets the controller handle the 500 answer before more output arrives.
    fake.mainQueue.runUntilIdle();
    serverWrites(announcement(6002));
    EXPECT_EQ(probeCount(), 1u);
}

TEST_F(ControllerTest, OtherInstanceLineEndsStartupEvenDuringTheProbe) {
    launch();
    serverWrites(announcement(6001));
    // The marker is found in the middle of the line, with other text on both sides. The failure
    // then cancels the probe for port 6001, which is still in flight.
    serverWrites("错误：另一个新版 TESKAR DUDIV 正在运行，端口被占用\nrest\n");
    EXPECT_EQ(app->failureMessage(), kOtherInstance);
    EXPECT_TRUE(probeSession().requests[0]->cancelled);
}

// The line begins like an announcement and also holds the marker. The marker decides, so the run
// fails with the other-instance message and no probe is sent.
TEST_F(ControllerTest, OtherInstanceTestComesBeforeTheAnnouncementTest) {
    launch();
    serverWrites("Tallowby已启动：http://127.0.0.1:5000/ 另一个新版 TESKAR DUDIV 正在运行\n" + std::string("tail\n"));
    EXPECT_EQ(app->failureMessage(), kOtherInstance);
    EXPECT_EQ(probeCount(), 0u);
    EXPECT_EQ(buffered(*app), "tail\n") << "bytes after the line stay in the buffer";
}

// The marker must lie within one line. Here a line feed stands where the marker has a space, so
// neither half matches.
TEST_F(ControllerTest, MarkerSplitOverTwoLinesDoesNotEndStartup) {
    launch();
    serverWrites("另一个新版 TESKAR\nDUDIV 正在运行\n");
    EXPECT_FALSE(app->hasFailed());
}

// Once the endpoint is verified, output is no longer examined. Even the marker, which would end
// startup earlier, neither fails the run nor stays in the buffer.
TEST_F(ControllerTest, ChunksAfterTheEndpointOrAfterAFailureAreNotBuffered) {
    launchToReady();
    serverWrites("ignored\n" + std::string("另一个新版 TESKAR DUDIV 正在运行\n"));
    EXPECT_TRUE(app->pendingOutput().empty());
    EXPECT_FALSE(app->hasFailed());

    ControllerTest::TearDown();
}

// After a failure a valid announcement is neither stored nor probed. The server ignores the
// terminate request so that it can still write.
TEST_F(ControllerTest, ChunksAfterAFailureAreNotBuffered) {
    launch();
    server().ignoresTerminate = true;
    app->fail("x");
    serverWrites(announcement(5000));
    EXPECT_TRUE(app->pendingOutput().empty());
    EXPECT_EQ(probeCount(), 0u);
}

TEST_F(ControllerTest, RemainderLimitIsAppliedAfterEveryCompleteLineWasConsumed) {
    launch();
    // The chunk has 65,541 bytes, more than the limit, but the first five form a complete line and
    // are consumed first. The remaining 65,536 bytes are exactly at the limit and are kept.
    serverWrites("line\n" + std::string(65536, 'a'));
    EXPECT_EQ(app->pendingOutput().size(), 65536u);
    serverWrites("b");
    EXPECT_TRUE(app->pendingOutput().empty()) << "65,537 bytes without a line feed are dropped";
    // What follows is read as the start of a new line.
    serverWrites(announcement(5001));
    EXPECT_EQ(probeCount(), 1u);
}

// One probe is in flight throughout. The flood of lines must not start another, and the marker
// must still be recognised after it.
TEST_F(ControllerTest, LinesAreJudgedInOrderWhateverLiesBetweenThem) {
    launch();
    // While the probe is in flight: many announcements, an invalid line holding the marker,
    // ordinary lines, then the marker on a valid line.
    serverWrites(announcement(6001));
    std::string chunk;
    // Adds 2,000 complete lines, every second one a valid announcement with a port from 7000 to
    // 7999.
    for (int i = 0; i < 1000; ++i) chunk += announcement(7000 + i) + "x\n";
    // The byte 0xff at the end makes this line invalid, so the marker in it is not seen and
    // startup goes on.
    chunk += "另一个新版 TESKAR DUDIV 正在运行\xff\n";
    ASSERT_EQ(chunk.find('\r'), std::string::npos);
    serverWrites(chunk);
    EXPECT_FALSE(app->hasFailed()) << "a line that is not UTF-8 is empty text";
    EXPECT_EQ(probeCount(), 1u);
    // The marker counts with text before and after it. Reading stops at that line, which leaves
    // the announcement behind it in the buffer.
    serverWrites("ok\n前缀 另一个新版 TESKAR DUDIV 正在运行 后缀\nTallowby已启动：http://127.0.0.1:1/\n");
    EXPECT_EQ(app->failureMessage(), kOtherInstance);
    EXPECT_EQ(buffered(*app), "Tallowby已启动：http://127.0.0.1:1/\n");
}

TEST_F(ControllerTest, AnEmptyChunkOnAnEmptyBufferChangesNothing) {
    launch();
    app->receive({});
    EXPECT_TRUE(app->pendingOutput().empty());
    EXPECT_FALSE(app->hasFailed());
}

TEST_F(ControllerTest, PrefixInsideALineIsNotAnAnnouncement) {
    launch();
    serverWrites("log: Tallowby已启动：http://127.0.0.1:5000/\n");
    EXPECT_EQ(probeCount(), 0u);
    // The leading line feed makes an empty line, which is passed over, and the announcement then
    // starts a line of its own.
    serverWrites("\nTallowby已启动：http://127.0.0.1:5000/\n");
    EXPECT_EQ(probeCount(), 1u);
}

TEST(LineDecoding, InvalidUtf8MakesTheWholeLineEmptyAndNulIsValid) {
    EXPECT_EQ(decodeLine("abc"), "abc");
    // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte. The valid letter before it
    // is given up too: the result is empty, not a shortened line.
    EXPECT_EQ(decodeLine("a\xc3\x28"), "");
    // The length is given because a string_view made from the bare literal would end at the NUL
    // byte.
    EXPECT_EQ(decodeLine(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
    EXPECT_EQ(decodeLine(std::string_view("\0\xff", 2)), "");
    // These three bytes would stand for U+D800, which UTF-8 does not allow.
    EXPECT_EQ(decodeLine("\xed\xa0\x80"), "") << "an encoded surrogate is not UTF-8";
}

TEST(Trimming, RemovesTheWholeWhiteSpaceAndNewlineSetOnly) {
    // Trimming works on whole characters, since most of these take two or three bytes in UTF-8.
    // The space between x and y is kept because it is not at an end.
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t\v\f\r\n\u00a0\u2003\u2028\u2029\u0085x y\u3000 "), "x y");
    EXPECT_EQ(trimWhitespaceAndNewlines("\u200bx"), "\u200bx") << "a zero-width space is not white space";
    EXPECT_EQ(trimWhitespaceAndNewlines("   "), "");
    EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
}

}  // namespace
}  // namespace wendlow::testing
