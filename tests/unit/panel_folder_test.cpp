// Where the open panels start: in the folder the last choice left them in, kept across runs,
// or in the user's home folder. The save panels keep the toolkit's own start.
#include "bridge/DialogRequest.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

constexpr int kPort = 45124;

class PanelFolderTest : public ControllerTest {
protected:
    // Set before any launch, so a test body can still clear it, and the HOME of the machine
    // running the tests plays no part.
    PanelFolderTest() { fake.environment.variables = {{"HOME", "/home/u"}}; }

    // The kind is pasted into the JSON without escaping, so it must be a plain word: "directory"
    // gives {"kind":"directory"}.
    void ask(const char* kind) {
        app->didReceiveScriptMessage(pageMessage(std::string(R"({"kind":")") + kind + R"("})", kPort));
    }
    // Gives nothing both when no sheet is up and when the sheet names no folder; a test that means
    // the second has to check the sheet first.
    std::optional<std::string> startFolder() { return window().sheet ? window().sheet->directory : std::nullopt; }
};

TEST_F(PanelFolderTest, TheFirstOpenPanelStartsInTheHomeFolder) {
    launchToReady(kPort);
    ask("audio_file");
    EXPECT_EQ(startFolder(), "/home/u");
}

TEST_F(PanelFolderTest, WithoutAHomeTheToolkitChooses) {
    fake.environment.variables.clear();
    launchToReady(kPort);
    ask("directory");
    ASSERT_TRUE(window().sheet.has_value());
    EXPECT_EQ(startFolder(), std::nullopt);
}

struct Choice {
    const char* name;
    const char* kind;
    const char* url;
    const char* remembered;  // nothing: the home folder stays
};

class PanelChoices : public PanelFolderTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(PanelChoices, TheNextOpenPanelStartsWhereTheChoiceLeftIt) {
    // The folders must exist in the fake file system, or the next panel would fall back to the
    // home folder even though the choice was kept.
    fake.fileSystem.paths.insert({"/", "/srv/sounds", "/srv/sounds/rain", "/srv/音效"});
    launchToReady(kPort);
    ask(GetParam().kind);
    window().endSheet({kModalResponseOK, GetParam().url});
    // A different kind from the first request: the open panels share one remembered folder.
    ask("catalog_file");
    // The null check has to come first, since a std::string cannot be made from a null pointer.
    EXPECT_EQ(startFolder(), GetParam().remembered ? std::optional<std::string>(GetParam().remembered) : "/home/u");
}

// A kind that picks a folder keeps the choice itself; one that picks a file keeps its parent, so
// /srv/sounds/rain.wav leaves /srv/sounds. The names become part of the test names, so they must
// be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PanelChoices,
    ::testing::Values(Choice{"AFolderItself", "directory", "file:///srv/sounds/rain", "/srv/sounds/rain"},
                      Choice{"TheFolderOfAFile", "audio_file", "file:///srv/sounds/rain.wav", "/srv/sounds"},
                      Choice{"ANameInAnyScript", "catalog_parent", "file:///srv/%E9%9F%B3%E6%95%88", "/srv/音效"},
                      Choice{"AFileAtTheRoot", "audio_file", "file:///x.wav", "/"},
                      Choice{"NotAFile", "audio_file", "http://127.0.0.1/x.wav", nullptr},
                      // A path that is not text cannot be kept, and is not answered either.
                      Choice{"NotUtf8", "catalog_activation", "file:///srv/%FF", nullptr}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(PanelFolderTest, ACancelledPanelChangesNothing) {
    fake.fileSystem.paths.insert("/srv/sounds");
    // Put straight into the map, so it is not among the writes counted at the end; 0 then shows
    // that the cancelled panel stored nothing, although its result carried a URL.
    fake.state.values["FilePanels/LastFolder"] = "/srv/sounds";
    launchToReady(kPort);
    ask("directory");
    window().endSheet({kModalResponseCancel, "file:///srv/other"});
    ask("directory");
    EXPECT_EQ(startFolder(), "/srv/sounds");
    EXPECT_EQ(fake.state.writes, 0);
}

// The first path does not exist at all; the second exists but is listed as a file, so existence
// alone is not enough for a folder to be used.
TEST_F(PanelFolderTest, AKeptFolderThatIsGoneOrAFileGivesTheHomeFolder) {
    fake.fileSystem.paths.insert("/srv/sounds/rain.wav");
    fake.fileSystem.files.insert("/srv/sounds/rain.wav");
    for (const char* kept : {"/media/stick/sounds", "/srv/sounds/rain.wav"}) {
        SCOPED_TRACE(kept);
        fake.state.values["FilePanels/LastFolder"] = kept;
        // The app is launched in the first round only; the second value is put in place while it
        // runs.
        if (!app) launchToReady(kPort);
        ask("directory");
        EXPECT_EQ(startFolder(), "/home/u");
        // Ends this round's panel, so that the next round asks with no sheet up.
        window().endSheet({kModalResponseCancel, std::nullopt});
    }
}

TEST_F(PanelFolderTest, AKeptFolderFromAnEarlierRunIsWhereTheFirstPanelStarts) {
    fake.fileSystem.paths.insert("/srv/sounds");
    fake.state.values["FilePanels/LastFolder"] = "/srv/sounds";
    launchToReady(kPort);
    ask("audio_file");
    EXPECT_EQ(startFolder(), "/srv/sounds");
}

// The save panels start where the last save went (before the first, where the toolkit
// starts them), and leave the open panels' folder as it was.
TEST_F(PanelFolderTest, SavePanelsStartWhereTheLastSaveWent) {
    fake.fileSystem.paths.insert({"/srv/sounds", "/tmp/exports"});
    fake.state.values["FilePanels/LastFolder"] = "/srv/sounds";
    launchToReady(kPort);
    ask("save_wav");
    // The remembered open folder exists, yet the save panel does not take it over.
    EXPECT_EQ(startFolder(), std::nullopt);
    window().endSheet({kModalResponseOK, "file:///tmp/exports/selection.wav"});
    EXPECT_EQ(fake.state.values["FilePanels/LastFolder"], "/srv/sounds");
    ask("catalog_save");
    // Another kind of save panel starts in the folder of /tmp/exports/selection.wav: the save
    // kinds share a folder of their own.
    EXPECT_EQ(startFolder(), "/tmp/exports");
    window().endSheet({kModalResponseCancel, std::nullopt});
    ask("audio_file");
    EXPECT_EQ(startFolder(), "/srv/sounds");
}

// The second argument says whether the choice is itself a folder. If not, the last part is cut
// off, and a file at the root gives "/" rather than an empty string.
TEST(PanelFolder, FolderOfAChoice) {
    EXPECT_EQ(folderOfChoice("/a/b", true), "/a/b");
    EXPECT_EQ(folderOfChoice("/a/b", false), "/a");
    EXPECT_EQ(folderOfChoice("/b", false), "/");
    EXPECT_EQ(folderOfChoice("/", true), "/");
}

}  // namespace
}  // namespace wendlow::testing
