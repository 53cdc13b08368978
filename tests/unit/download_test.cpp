// The page's downloads: which are the verified page's, the save dialog (where it starts,
// the name it proposes, one at a time), where the file goes, what the page hears, and the
// stop, which takes every download with it and tells the page nothing.
#include "bridge/PageDownload.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// The same port is written out in kPage below, and the refused address in the origin cases is this
// number plus one, so the three change together.
constexpr int kPort = 45125;
// The script is the same for every download; name, path and state travel beside it as the payload,
// so no file name ever becomes part of the script's text.
constexpr const char* kEvent = "window.dispatchEvent(new CustomEvent('tallowby-download', {detail: payload}));";
const std::string kPage = "http://127.0.0.1:45125/";
constexpr const char* kDownloads = "/home/user/下载";

// The tests act as the web view and the user, and read the result from the window's sheet, the
// download object and the web view's script calls. The launch is left to each test, because some
// must arrange files first or stop short of a verified page.
class DownloadTest : public ControllerTest {
protected:
    // This runs before makeApp() builds the platform, so the app sees these settings from its
    // start. The folder is entered in paths as well as in downloads, because a configured folder
    // that does not exist is passed over for HOME.
    DownloadTest() {
        fake.environment.variables["HOME"] = "/home/user";
        fake.fileSystem.downloads = kDownloads;
        fake.fileSystem.paths.insert(kDownloads);
    }

    // Hands the app a download as its own web view would. The defaults describe one the app
    // accepts, so a test changes only the part it is about, and the returned pointer lets it end
    // the transfer or count its cancels.
    std::shared_ptr<FakeDownload> start(const std::string& url = kPage + "export?id=3",
                                        const std::string& name = "雨声.wav", bool mainFrame = true) {
        auto download = std::make_shared<FakeDownload>(url, name, mainFrame);
        app->webViewDidStartDownload(webView(), download);
        return download;
    }

    // Returns the payloads of all script calls since the list was last cleared, in order. The
    // check inside makes any other script fail the test; it is an EXPECT because an ASSERT cannot
    // return from a function that has a result.
    std::vector<std::string> events() {
        std::vector<std::string> payloads;
        for (const auto& call : webView().asyncCalls) {
            EXPECT_EQ(call.body, kEvent);
            payloads.push_back(call.payloadJson);
        }
        return payloads;
    }

    // Answers the sheet that is up now. If another download is waiting, its dialog opens within
    // this same call, so window().sheet may already hold a new panel afterwards.
    void save(const std::string& fileUrl) { window().endSheet({kModalResponseOK, fileUrl}); }
};

TEST_F(DownloadTest, TheSaveDialogStartsInTheDownloadFolderAndTheFileGoesWhereTheUserChose) {
    launchToReady(kPort);
    // The slash and the control byte each become one underscore, which gives 雨声_采样_.wav in the
    // panel.
    auto download = start(kPage + "export?id=3", "雨声/采样\x01.wav");
    ASSERT_TRUE(window().sheet.has_value());
    // The reference points into the open sheet, so it is read only until save() below ends that
    // sheet.
    const FilePanel& panel = *window().sheet;
    EXPECT_EQ(panel.kind, PanelKind::Save);
    EXPECT_EQ(panel.title, "保存下载的文件");
    EXPECT_EQ(panel.nameFieldStringValue, std::optional<std::string>("雨声_采样_.wav"));
    EXPECT_EQ(panel.directory, std::optional<std::string>(kDownloads));
    EXPECT_FALSE(panel.allowedContentTypes.has_value()) << "any file may be saved";
    EXPECT_TRUE(app->isDialogOpen());
    EXPECT_FALSE(download->destination.has_value()) << "nothing is written before the user answers";

    // The escapes are the UTF-8 bytes of 音效, so the destination shows that the address is decoded
    // into a plain path. The name also differs from the proposed one, to prove that the user's
    // choice decides.
    save("file:///srv/%E9%9F%B3%E6%95%88/rain.wav");
    EXPECT_FALSE(app->isDialogOpen());
    EXPECT_EQ(download->destination, std::optional<std::string>("/srv/音效/rain.wav"));
    EXPECT_FALSE(download->replaces);
    EXPECT_EQ(app->runningDownloadCount(), 1u);
    EXPECT_TRUE(events().empty()) << "the page hears of it when it has ended";

    // The event keeps the cleaned name that was proposed, 雨声_采样_.wav, while its path ends in the
    // rain.wav the user picked. The page must not take name for the file's final name.
    download->end({DownloadState::Finished, ""});
    EXPECT_EQ(events(),
              std::vector<std::string>{
                  R"({"name":"雨声_采样_.wav","path":"/srv/音效/rain.wav","state":"finished","error":null})"});
    EXPECT_EQ(app->runningDownloadCount(), 0u);
    EXPECT_EQ(download->cancels, 0);
}

TEST_F(DownloadTest, WithoutADownloadFolderTheDialogStartsAtHome) {
    launchToReady(kPort);
    // One turn has no configured folder, the other names /gone, which is not among the fake's
    // paths. Both must end at HOME.
    for (std::optional<std::string> configured : {std::optional<std::string>(), std::optional<std::string>("/gone")}) {
        fake.fileSystem.downloads = configured;
        start();
        ASSERT_TRUE(window().sheet.has_value());
        EXPECT_EQ(window().sheet->directory, std::optional<std::string>("/home/user")) << configured.value_or("unset");
        // The sheet has to be closed before the next turn, or the next download would wait behind
        // it and the old panel would be checked again.
        window().endSheet({kModalResponseCancel, std::nullopt});
    }
}

TEST_F(DownloadTest, ACancelledDialogCancelsTheDownloadAndSaysSo) {
    launchToReady(kPort);
    // Besides a plain cancel, an OK without an address and an OK with an address that is not a
    // local file give nowhere to write, so all three are treated as a cancel.
    for (PanelResult result :
         {PanelResult{kModalResponseCancel, std::nullopt}, PanelResult{kModalResponseOK, std::nullopt},
          PanelResult{kModalResponseOK, "sftp://h/x"}}) {
        // events() returns every call so far, so the list is emptied to let each turn expect
        // exactly one event.
        webView().asyncCalls.clear();
        auto download = start(kPage + "a", "a.csv");
        window().endSheet(result);
        EXPECT_EQ(download->cancels, 1);
        EXPECT_FALSE(download->destination.has_value());
        EXPECT_EQ(events(),
                  std::vector<std::string>{R"({"name":"a.csv","path":null,"state":"cancelled","error":null})"});
    }
}

TEST_F(DownloadTest, AnExistingFileIsReplacedOnlyBecauseTheDialogAsked) {
    // With the chosen path known as an existing file, replaces becomes true; in the first test the
    // chosen path was unknown and replaces stayed false.
    fake.fileSystem.paths.insert("/srv/old.wav");
    fake.fileSystem.files.insert("/srv/old.wav");
    launchToReady(kPort);
    auto download = start();
    save("file:///srv/old.wav");
    EXPECT_EQ(download->destination, std::optional<std::string>("/srv/old.wav"));
    EXPECT_TRUE(download->replaces);
}

TEST_F(DownloadTest, AFailedOrCancelledTransferIsToldWithoutAPath) {
    launchToReady(kPort);
    auto failed = start(kPage + "a", "a.bin");
    save("file:///srv/a.bin");
    // The path is null although a destination had been chosen, so the page cannot mistake a
    // partial file for a result. The transfer's own error text is passed on.
    failed->end({DownloadState::Failed, "No space left on device"});
    auto cancelled = start(kPage + "b", "b.bin");
    save("file:///srv/b.bin");
    cancelled->end({DownloadState::Cancelled, ""});
    // The outer parentheses are needed: the comma between the two strings would otherwise split
    // the macro's argument. The lists with one string have no such comma.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"({"name":"a.bin","path":null,"state":"failed","error":"No space left on device"})",
                            R"({"name":"b.bin","path":null,"state":"cancelled","error":null})"}));
    EXPECT_EQ(app->runningDownloadCount(), 0u);
}

// Each is cancelled at once, without a dialog or a word to the page.
TEST_F(DownloadTest, DownloadsThatAreNotTheVerifiedPagesAreCancelled) {
    launchToReady(kPort);
    struct Case {
        const char* name;
        std::string url;
        bool mainFrame;
    };
    for (const Case& c :
         {Case{"another port", "http://127.0.0.1:45126/x", true},
          Case{"another host", "http://localhost:45125/x", true},
          Case{"another site", "https://example.com/x.zip", true}, Case{"a file", "file:///etc/passwd", true},
          Case{"another origin's blob", "blob:https://example.com/0b4e", true},
          Case{"with a user", "http://me@127.0.0.1:45125/x", true}, Case{"a sub-frame's", kPage + "x", false}}) {
        auto download = start(c.url, "x", c.mainFrame);
        EXPECT_EQ(download->cancels, 1) << c.name;
        EXPECT_FALSE(window().sheet.has_value()) << c.name;
    }
    // Here the address is the page's own and only the web view differs, so a matching address
    // alone is not enough.
    FakeWebView other{WebViewConfiguration{}};
    auto elsewhere = std::make_shared<FakeDownload>(kPage + "x", "x");
    app->webViewDidStartDownload(other, elsewhere);
    EXPECT_EQ(elsewhere->cancels, 1);
    EXPECT_FALSE(window().sheet.has_value());
    // This covers all the refusals above: they send no event, whereas a download of the page that
    // is cancelled in its dialog does.
    EXPECT_TRUE(webView().asyncCalls.empty());

    // The page's own data is its own.
    for (const std::string& url : {"blob:" + kPage + "0b4e", std::string("data:text/csv,a,b")}) {
        // A blob address carries its origin after the scheme, here the page's. A data address has
        // no host or port to compare and is accepted as it is.
        auto download = start(url, "x.csv");
        EXPECT_TRUE(window().sheet.has_value()) << url;
        window().endSheet({kModalResponseCancel, std::nullopt});
    }
}

TEST_F(DownloadTest, NothingIsDownloadedBeforeThePageIsVerified) {
    launch();
    serverWrites(announcement(kPort));  // the probe is still out
    // The address already matches the announced port, but the probe has no answer yet, so there is
    // no verified page the download could belong to.
    auto download = start();
    EXPECT_EQ(download->cancels, 1);
    EXPECT_FALSE(window().sheet.has_value());
    EXPECT_TRUE(webView().asyncCalls.empty());
}

TEST_F(DownloadTest, OneDialogAtATimeTheOthersWaitInTurn) {
    launchToReady(kPort);
    auto first = start(kPage + "1", "1.bin");
    auto second = start(kPage + "2", "2.bin");
    EXPECT_EQ(window().panels.size(), 1u);
    // The download whose dialog is up is not counted as waiting, so two downloads give a count of
    // one.
    EXPECT_EQ(app->waitingDownloadCount(), 1u);
    EXPECT_EQ(second->cancels, 0);
    save("file:///srv/1.bin");
    // panels keeps every panel opened so far, closed ones included. The second entry shows that
    // answering the first dialog opened the next one without another turn of the main queue.
    ASSERT_EQ(window().panels.size(), 2u);
    EXPECT_EQ(window().sheet->nameFieldStringValue, std::optional<std::string>("2.bin"));
    save("file:///srv/2.bin");
    EXPECT_EQ(second->destination, std::optional<std::string>("/srv/2.bin"));

    // A file dialog of the page holds the next download's dialog until it closes, and a
    // dialog request meanwhile is dropped as usual.
    app->didReceiveScriptMessage(pageMessage(R"({"kind":"directory"})", kPort));
    auto third = start(kPage + "3", "3.bin");
    EXPECT_EQ(window().sheet->title, "选择本机音效文件夹");
    // Closing the page's own panel also hands the turn to the waiting download, so its dialog is
    // up when the call returns.
    window().endSheet({kModalResponseCancel, std::nullopt});
    ASSERT_TRUE(window().sheet.has_value());
    EXPECT_EQ(window().sheet->nameFieldStringValue, std::optional<std::string>("3.bin"));
    app->didReceiveScriptMessage(pageMessage(R"({"kind":"directory"})", kPort));
    // The four are 1.bin, 2.bin, the folder panel and 3.bin; a fifth would mean that the page's
    // last request had opened one.
    EXPECT_EQ(window().panels.size(), 4u) << "no second panel over the download's";
}

TEST_F(DownloadTest, APageThatStartsTooManyDownloadsHasTheRestCancelled) {
    launchToReady(kPort);
    start(kPage + "0", "0.bin");  // its dialog is up
    std::vector<std::shared_ptr<FakeDownload>> waiting;
    // Download 0 holds the dialog, so numbers 1 to 16 fill the queue to its limit of 16 and number
    // 17 is the first to be turned away.
    for (int i = 1; i <= 16; ++i) waiting.push_back(start(kPage + std::to_string(i), "w.bin"));
    auto extra = start(kPage + "17", "17.bin");
    EXPECT_EQ(app->waitingDownloadCount(), 16u);
    EXPECT_EQ(extra->cancels, 1);
    // Only the one turned away is reported. It belongs to the verified page, so the page is told,
    // unlike with downloads from elsewhere.
    EXPECT_EQ(events(), std::vector<std::string>{R"({"name":"17.bin","path":null,"state":"cancelled","error":null})"});
    for (const auto& download : waiting) EXPECT_EQ(download->cancels, 0);
}

// The three downloads stand at the three stages a stop can meet: being written, in the save
// dialog, and waiting for one. Each must be cancelled exactly once.
TEST_F(DownloadTest, TheStopCancelsEveryDownloadAndTellsThePageNothing) {
    launchToReady(kPort);
    auto running = start(kPage + "1", "1.bin");
    save("file:///srv/1.bin");
    auto inDialog = start(kPage + "2", "2.bin");
    auto waiting = start(kPage + "3", "3.bin");
    ASSERT_TRUE(window().sheet.has_value());

    quitFromMenu();
    EXPECT_TRUE(app->isStopping());
    EXPECT_FALSE(window().sheet.has_value()) << "the save dialog goes with the page";
    EXPECT_EQ(running->cancels, 1);
    EXPECT_EQ(inDialog->cancels, 1);
    EXPECT_EQ(waiting->cancels, 1);
    EXPECT_EQ(app->runningDownloadCount(), 0u);
    // Closing a dialog normally opens the next waiting one, so an empty queue matters here:
    // nothing may be left that could bring up a dialog during the stop.
    EXPECT_EQ(app->waitingDownloadCount(), 0u);
    EXPECT_TRUE(webView().asyncCalls.empty());
    EXPECT_FALSE(window().sheet.has_value()) << "no dialog for a waiting download";

    // Nothing starts once the stop has begun, and the stop does not wait for downloads.
    auto late = start();
    EXPECT_EQ(late->cancels, 1);
    EXPECT_FALSE(window().sheet.has_value());
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(app->hasStopFinished());
}

struct NameCase {
    const char* suggested;
    const char* safe;
};

class SafeDownloadName : public ::testing::TestWithParam<NameCase> {};

// Separators and control characters each become one underscore, then dots and spaces are taken off
// both ends. If nothing remains, the name is 下载.
TEST_P(SafeDownloadName, KeepsTheNameAndTakesOutWhatCouldMisleadOrEscape) {
    EXPECT_EQ(safeDownloadName(GetParam().suggested), GetParam().safe);
}

// In ../../.bashrc the slashes become underscores, giving .._.._.bashrc, and the leading dots go,
// leaving _.._.bashrc. The two bytes c2 85 are one control character and give one underscore. The
// bytes e2 80 ae are the right-to-left override, which would make gpj.exe read as exe.jpg. A byte
// that is not UTF-8 becomes the replacement character.
INSTANTIATE_TEST_SUITE_P(Names, SafeDownloadName,
                         ::testing::Values(NameCase{"雨声 采样.wav", "雨声 采样.wav"},
                                           NameCase{"../../.bashrc", "_.._.bashrc"},
                                           NameCase{"a/b\\c.txt", "a_b_c.txt"},
                                           NameCase{"line\nbreak\t.txt", "line_break_.txt"},
                                           NameCase{"del\x7f.bin", "del_.bin"}, NameCase{"c1\xc2\x85.bin", "c1_.bin"},
                                           NameCase{"\xe2\x80\xae"
                                                    "gpj.exe",
                                                    "_gpj.exe"},
                                           NameCase{"  .hidden.  ", "hidden"}, NameCase{"..", "下载"},
                                           NameCase{"", "下载"}, NameCase{"bad\xff.bin", "bad\xef\xbf\xbd.bin"}));

TEST(SafeDownloadName, ALongNameIsCutAtACharactersEnd) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "雨";  // 300 bytes
    std::string safe = safeDownloadName(name + ".wav");
    // The limit counts bytes, not characters: 雨 takes three, so 255 bytes hold exactly 85 of them
    // and the .wav lies beyond the cut.
    EXPECT_EQ(safe.size(), 255u);
    EXPECT_EQ(safe, name.substr(0, 255));
}

}  // namespace
}  // namespace wendlow::testing
