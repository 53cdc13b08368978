// Open and save panels of the real toolkit: how a panel description becomes a file chooser,
// what its filter admits, and the sheet's single completion with the chosen file's URI.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk_test_support.h"
#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkContentTypes.h"
#include "platform/linux/desktop/GtkFilePanel.h"
#include "platform/linux/desktop/GtkMainWindow.h"
#include "platform/linux/desktop/GtkToolkit.h"

namespace wendlow {
namespace {

using testing::openToplevels;
using testing::runMainLoopUntil;
using testing::testQueue;

// Goes through the same lookup the tests check, and leaves out an extension it refuses instead of
// dereferencing an empty optional. The list keeps the order sqlite, sqlite3, db.
std::vector<ContentType> catalogTypes() {
    std::vector<ContentType> types;
    for (const char* extension : {"sqlite", "sqlite3", "db"}) {
        if (auto type = contentTypeForFileExtension(extension)) types.push_back(*type);
    }
    return types;
}

// Sets no content types, so the chooser gets no filter until a test assigns allowedContentTypes
// itself. Folder creation has to be switched off here: a panel left at its defaults gives a
// chooser that can create folders, as the bare case below expects.
FilePanel openPanel(const char* title, bool folders, bool files) {
    FilePanel panel;
    panel.title = title;
    panel.canChooseDirectories = folders;
    panel.canChooseFiles = files;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = false;
    return panel;
}

FilePanel savePanel(const char* title, const char* name, std::vector<ContentType> types) {
    FilePanel panel;
    // An untouched FilePanel gives an OPEN chooser, so the kind must be set to get a SAVE one.
    panel.kind = PanelKind::Save;
    panel.title = title;
    panel.nameFieldStringValue = name;
    panel.allowedContentTypes = std::move(types);
    return panel;
}

// GtkFileChooserNative is not a widget and so is not a toplevel itself; what is found here is the
// GtkFileChooserDialog it puts up. Each call looks anew, so a pointer from an earlier call must
// not be used once the main loop may have closed that dialog.
std::vector<GtkWidget*> fileDialogs() {
    return openToplevels([](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); });
}

class GtkFilePanelTest : public testing::GtkWindowTest {
protected:
    void prepareWindow() override { window->makeKeyAndOrderFront(); }
    void afterWindowGone() override {
        // The tests wait for exactly one chooser dialog. One left over from the test before would
        // end that wait too early, or make the count two.
        EXPECT_TRUE(runMainLoopUntil([] { return fileDialogs().empty(); }));
    }
};

// The choosers here are built but not shown, so their settings can be read back at once without
// running the main loop.
TEST_F(GtkFilePanelTest, ChooserFollowsThePanelDescription) {
    FilePanel catalogFile = openPanel("选择音效库备份文件", false, true);
    catalogFile.allowedContentTypes = catalogTypes();
    // A list set to no types has to act like a list not set at all and give zero filters. A GTK
    // filter without rules admits nothing, so adding one would hide every file.
    FilePanel emptyTypes = openPanel("选择新的音效文件", false, true);
    emptyTypes.allowedContentTypes = std::vector<ContentType>{};
    FilePanel bare;
    bare.title = "选择";

    struct Case {
        FilePanel panel;
        GtkFileChooserAction action;
        bool selectMultiple;
        bool createFolders;
        // Counts filters, not types: the three extensions of the catalogue share a single filter,
        // hence 1 in its case.
        int filters;
        const char* currentName;  // save panels only
    };
    // GTK has no action that picks either a file or a folder. The third case, which allows both,
    // therefore becomes a plain OPEN chooser, and SELECT_FOLDER is expected just for folders
    // without files.
    const Case cases[] = {
        {openPanel("选择本机音效文件夹", true, false), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, false, 0, nullptr},
        {openPanel("选择新的音效文件", false, true), GTK_FILE_CHOOSER_ACTION_OPEN, false, false, 0, nullptr},
        {openPanel("选择", true, true), GTK_FILE_CHOOSER_ACTION_OPEN, false, false, 0, nullptr},
        {catalogFile, GTK_FILE_CHOOSER_ACTION_OPEN, false, false, 1, nullptr},
        {emptyTypes, GTK_FILE_CHOOSER_ACTION_OPEN, false, false, 0, nullptr},
        {bare, GTK_FILE_CHOOSER_ACTION_OPEN, false, true, 0, nullptr},  // GTK's defaults
        {savePanel("保存新音效库备份（不会覆盖已有文件）", "TESKAR_SOUND_音效库备份.sqlite",
                   {*contentTypeForFileExtension("sqlite")}),
         GTK_FILE_CHOOSER_ACTION_SAVE, false, true, 1, "TESKAR_SOUND_音效库备份.sqlite"},
        {savePanel("保存音频选区", "TESKAR 选区.wav", {wavAudioContentType()}), GTK_FILE_CHOOSER_ACTION_SAVE, false,
         true, 1, "TESKAR 选区.wav"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.panel.title);
        GObjectPtr<GtkFileChooserNative> chooser = makeFileChooser(window->gtkWindow(), each.panel);
        // This pointer and the next are two views of the one object that `chooser` holds. Neither
        // takes a reference, so both end with this pass of the loop.
        GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser.get());
        GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.get());
        EXPECT_EQ(gtk_native_dialog_get_title(dialog), each.panel.title);
        EXPECT_FALSE(gtk_native_dialog_get_modal(dialog)) << "no grab: quitting must stay possible";
        EXPECT_EQ(gtk_native_dialog_get_transient_for(dialog), window->gtkWindow());
        EXPECT_EQ(gtk_file_chooser_get_action(fileChooser), each.action);
        EXPECT_EQ(bool(gtk_file_chooser_get_select_multiple(fileChooser)), each.selectMultiple);
        EXPECT_EQ(bool(gtk_file_chooser_get_create_folders(fileChooser)), each.createFolders);
        // GTK allocates the list for the caller, but the filters in it still belong to the
        // chooser. Freeing the list alone is right; unreferencing its elements would take away
        // references the chooser needs.
        GSList* filters = gtk_file_chooser_list_filters(fileChooser);
        EXPECT_EQ(int(g_slist_length(filters)), each.filters);
        g_slist_free(filters);
        // A current name has a meaning for saving only, so the cases that open something carry
        // null and skip this part.
        if (each.currentName) {
            g_autofree char* name = gtk_file_chooser_get_current_name(fileChooser);
            EXPECT_STREQ(name, each.currentName);
            // GTK leaves this off by default, and an existing file would then be replaced without
            // a question.
            EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(fileChooser));
        }
    }
}

// Asks the filter directly, as the chooser does for each entry it lists. `contains` tells GTK
// which fields are filled in; a rule that needs a field not declared there is passed over, so both
// flags are needed to try the name rules and the MIME rules.
bool admits(GtkFileFilter* filter, const char* displayName, const char* mimeType) {
    GtkFileFilterInfo info{};
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
    info.display_name = displayName;
    info.mime_type = mimeType;
    return gtk_file_filter_filter(filter, &info);
}

// The rules of a filter are alternatives. For WAV either one is enough: TAKE.WAV passes by its
// name although its type says nothing, and take.bin passes by audio/wav. A pattern must match the
// whole name, so 备份.sqlite.bak is refused even though it contains .sqlite.
TEST_F(GtkFilePanelTest, FilterAdmitsTheAllowedTypesOnly) {
    struct Case {
        const char* displayName;
        const char* mimeType;
        bool catalog;
        bool wav;
    };
    const Case cases[] = {
        {"备份.sqlite", "application/octet-stream", true, false},
        {"备份.sqlite3", "application/vnd.sqlite3", true, false},
        {"catalog.db", "application/octet-stream", true, false},
        // By name only, in any letter case: content that looks like SQLite does not count.
        {"renamed.bin", "application/vnd.sqlite3", false, false},
        {"backup", "application/vnd.sqlite3", false, false},
        {"H.DB", "application/octet-stream", true, false},
        {"Backup.SQLite", "application/octet-stream", true, false},
        {"TAKE.WAV", "application/octet-stream", false, true},
        {"notes.txt", "text/plain", false, false},
        {"备份.sqlite.bak", "application/octet-stream", false, false},
        {"TESKAR 选区.wav", "audio/x-wav", false, true},
        {"take.bin", "audio/wav", false, true},
        {"take.mp3", "audio/mpeg", false, false},
    };
    GObjectPtr<GtkFileChooserNative> catalog = makeFileChooser(window->gtkWindow(), [] {
        FilePanel panel = openPanel("选择音效库备份文件", false, true);
        panel.allowedContentTypes = catalogTypes();
        return panel;
    }());
    GObjectPtr<GtkFileChooserNative> wav =
        makeFileChooser(window->gtkWindow(), savePanel("保存音频选区", "TESKAR 选区.wav", {wavAudioContentType()}));
    // The filter in force, still owned by its chooser. Both choosers are therefore kept until the
    // loop below is done.
    GtkFileFilter* catalogFilter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(catalog.get()));
    GtkFileFilter* wavFilter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(wav.get()));
    ASSERT_NE(catalogFilter, nullptr);
    ASSERT_NE(wavFilter, nullptr);
    // The label shows the type's name and its plain pattern, not the spelling that matches any
    // letter case, although the same filter admits TAKE.WAV.
    EXPECT_STREQ(gtk_file_filter_get_name(wavFilter), "WAV (*.wav)");
    for (const Case& each : cases) {
        EXPECT_EQ(admits(catalogFilter, each.displayName, each.mimeType), each.catalog) << each.displayName;
        EXPECT_EQ(admits(wavFilter, each.displayName, each.mimeType), each.wav) << each.displayName;
    }
}

// Every completion appends, so the length of `results` is the number of calls, and a second
// completion would show as 2. Only the cancelling test fills the second vector.
struct Completions {
    std::vector<PanelResult> results;
    std::vector<bool> sheetWhileCompleting;
};

TEST_F(GtkFilePanelTest, CancelledSheetCompletesOnceWithoutAURL) {
    Completions seen;
    window->beginSheet(openPanel("选择本机音效文件夹", true, false), [&](PanelResult result) {
        // Read inside the completion, because a look after the wait could not tell whether the
        // sheet was detached before the call or after it. The expected {false} means before.
        seen.sheetWhileCompleting.push_back(window->hasAttachedSheet());
        seen.results.push_back(result);
    });
    // The sheet counts as attached as soon as beginSheet returns, while the dialog itself may take
    // some turns of the main loop to appear.
    EXPECT_TRUE(window->hasAttachedSheet());
    ASSERT_TRUE(runMainLoopUntil([] { return fileDialogs().size() == 1; }));
    GtkWidget* dialog = fileDialogs().front();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择本机音效文件夹");
    // Without a modal grab GTK does not hold back the window behind, so the content area is made
    // insensitive instead and must become sensitive again at completion.
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window->gtkWindow());
    EXPECT_FALSE(gtk_widget_get_sensitive(window->contentArea())) << "the page takes no input meanwhile";

    // Answers as the Cancel button would. `dialog` must not be used after this, since the wait
    // below ends when it is gone.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(runMainLoopUntil([&] { return fileDialogs().empty(); }));
    ASSERT_EQ(seen.results.size(), 1u);
    EXPECT_EQ(seen.results[0].response, kModalResponseCancel);
    EXPECT_FALSE(seen.results[0].url.has_value());
    EXPECT_EQ(seen.sheetWhileCompleting, std::vector<bool>{false});
    EXPECT_FALSE(window->hasAttachedSheet());
    EXPECT_TRUE(gtk_widget_get_sensitive(window->contentArea()));
}

TEST_F(GtkFilePanelTest, AcceptedSaveSheetCompletesOnceWithTheChosenFilesURI) {
    testing::TemporaryDirectory folder;
    Completions seen;
    window->beginSheet(savePanel("保存音频选区", "TESKAR 选区.wav", {wavAudioContentType()}),
                       [&](PanelResult result) { seen.results.push_back(result); });
    ASSERT_TRUE(runMainLoopUntil([] { return fileDialogs().size() == 1; }));
    GtkWidget* dialog = fileDialogs().front();
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.path().c_str()));

    // The dialog's own Save button, once it is on screen: it checks the name and the folder
    // before it answers.
    GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(save, nullptr);
    // The folder change and the mapping of the button are both awaited, because a click that comes
    // earlier could save elsewhere or do nothing. `current` is null while the chooser has no
    // folder, so it is tested before the comparison, which would build a path from it.
    ASSERT_TRUE(runMainLoopUntil([&] {
        g_autofree char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        return gtk_widget_get_mapped(save) && current && folder.path() == current;
    }));
    gtk_button_clicked(GTK_BUTTON(save));
    // The completion and the end of the dialog are two separate events, so the wait asks for both
    // before the calls are counted.
    ASSERT_TRUE(runMainLoopUntil([&] { return !seen.results.empty() && fileDialogs().empty(); }));
    ASSERT_EQ(seen.results.size(), 1u);
    EXPECT_EQ(seen.results[0].response, kModalResponseOK);
    std::string expected = (folder.path() / "TESKAR 选区.wav").string();
    // The space and the Chinese characters are percent-encoded in a URI (the space becomes %20),
    // so the expected value is converted and not put together from the path.
    g_autofree char* expectedUri = g_filename_to_uri(expected.c_str(), nullptr, nullptr);
    EXPECT_EQ(seen.results[0].url, std::optional<std::string>(expectedUri));
    EXPECT_FALSE(window->hasAttachedSheet());
}

// The suffix is added, not exchanged: x.mp3 becomes x.mp3.wav. The comparison ignores letter case,
// so X.WAV stays as typed. A name that is nothing but the suffix has no stem and gets it again,
// giving .wav.wav. With no required suffixes the name is left alone.
TEST(SaveNames, EndInARequiredSuffix) {
    const std::vector<std::string> wav = {".wav"};
    const std::vector<std::string> sqlite = {".sqlite"};
    struct Case {
        const char* typed;
        // A reference to one of the vectors declared in this test, which therefore have to outlive
        // the loop.
        const std::vector<std::string>& suffixes;
        const char* given;
    };
    const std::vector<std::string> none;
    for (const Case& each : {Case{"x.mp3", wav, "x.mp3.wav"}, Case{"x", wav, "x.wav"}, Case{"x.wav", wav, "x.wav"},
                             Case{"X.WAV", wav, "X.WAV"}, Case{".wav", wav, ".wav.wav"}, Case{"选区", wav, "选区.wav"},
                             Case{"备份.db", sqlite, "备份.db.sqlite"}, Case{"备份.SQLite", sqlite, "备份.SQLite"},
                             Case{"x.mp3", none, "x.mp3"}}) {
        EXPECT_EQ(nameWithRequiredSuffix(each.typed, each.suffixes), each.given) << each.typed;
    }
    // Each letter becomes a class of its lower and upper case, while the star, the dot and digits
    // stay as they are. GTK matches patterns with regard to case, and this spelling lets "*.db"
    // admit H.DB as well.
    EXPECT_EQ(anyCasePattern("*.db"), "*.[dD][bB]");
    EXPECT_EQ(anyCasePattern("*.sqlite3"), "*.[sS][qQ][lL][iI][tT][eE]3");
}

// Saves with the dialog's own button once the dialog is on screen in `folder` with `name`.
void saveAs(GtkWidget* dialog, const std::filesystem::path& folder, const char* name) {
    // A failed ASSERT leaves just this helper, not the test. The caller then goes on to its own
    // wait for the result.
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str()));
    // Takes the place of typing: it replaces the name the panel suggested, and may lack the
    // extension of the panel's type.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
    GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] {
        g_autofree char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        return gtk_widget_get_mapped(save) && current && folder == current;
    }));
    gtk_button_clicked(GTK_BUTTON(save));
}

// The path must be absolute, since g_filename_to_uri returns null for a relative one. The result
// is copied into the string before g_autofree releases it.
std::string uriOf(const std::filesystem::path& path) {
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri;
}

TEST_F(GtkFilePanelTest, ASavedNameGetsTheExtensionOfItsType) {
    testing::TemporaryDirectory folder;
    for (const char* typed : {"x.mp3", "take"}) {
        SCOPED_TRACE(typed);
        // Fresh for each pass, so the count of one below is that of this sheet alone. The second
        // pass also shows that the window takes another sheet after the first has ended.
        std::vector<PanelResult> results;
        window->beginSheet(savePanel("保存音频选区", "TESKAR 选区.wav", {wavAudioContentType()}),
                           [&](PanelResult result) { results.push_back(result); });
        ASSERT_TRUE(runMainLoopUntil([] { return fileDialogs().size() == 1; }));
        saveAs(fileDialogs().front(), folder.path(), typed);
        ASSERT_TRUE(runMainLoopUntil([&] { return !results.empty() && fileDialogs().empty(); }));
        ASSERT_EQ(results.size(), 1u);
        // The typed name is kept whole: x.mp3 is saved as x.mp3.wav and take as take.wav.
        EXPECT_EQ(results[0].url, std::optional<std::string>(uriOf(folder.path() / (std::string(typed) + ".wav"))));
    }
}

// "take" becomes "take.wav", which exists: the chooser comes back with that name, and GTK
// asks before replacing it as for any name typed in full.
TEST_F(GtkFilePanelTest, ACompletedNameThatExistsIsAskedForAgain) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path existing = folder.path() / "take.wav";
    // The -1 lets GLib measure the text, so four bytes are written. The test needs the file to
    // exist and does not look at its content.
    g_file_set_contents(existing.c_str(), "RIFF", -1, nullptr);
    std::vector<PanelResult> results;
    window->beginSheet(savePanel("保存音频选区", "TESKAR 选区.wav", {wavAudioContentType()}),
                       [&](PanelResult result) { results.push_back(result); });
    ASSERT_TRUE(runMainLoopUntil([] { return fileDialogs().size() == 1; }));
    saveAs(fileDialogs().front(), folder.path(), "take");
    // The dialog is looked up on every turn, because the chooser that comes back need not be the
    // widget that was clicked, and for a moment there may be none. The first dialog cannot end
    // this wait, as its name is "take" without the extension.
    ASSERT_TRUE(runMainLoopUntil([] {
        if (fileDialogs().size() != 1) return false;
        g_autofree char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(fileDialogs().front()));
        return name && std::string(name) == "take.wav";
    }));
    EXPECT_TRUE(results.empty()) << "not answered yet";
    EXPECT_TRUE(window->hasAttachedSheet());
    gtk_dialog_response(GTK_DIALOG(fileDialogs().front()), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(runMainLoopUntil([&] { return !results.empty() && fileDialogs().empty(); }));
    EXPECT_EQ(results[0].response, kModalResponseCancel);
}

TEST_F(GtkFilePanelTest, CancellingTheSheetsAnswersEachAsCancelled) {
    std::vector<PanelResult> results;
    window->beginSheet(openPanel("选择本机音效文件夹", true, false),
                       [&](PanelResult result) { results.push_back(result); });
    ASSERT_TRUE(runMainLoopUntil([] { return fileDialogs().size() == 1; }));
    // The completion runs inside this call, so the result is checked without turning the main
    // loop. Only the disappearance of the dialog has to be waited for.
    window->cancelSheets();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].response, kModalResponseCancel);
    EXPECT_FALSE(results[0].url.has_value());
    EXPECT_FALSE(window->hasAttachedSheet());
    EXPECT_TRUE(gtk_widget_get_sensitive(window->contentArea()));
    EXPECT_TRUE(runMainLoopUntil([] { return fileDialogs().empty(); }));
}

TEST_F(GtkFilePanelTest, SheetStillUpWhenItsWindowGoesIsDismissedWithoutCompletion) {
    int completions = 0;
    window->beginSheet(openPanel("选择新的音效文件", false, true), [&](PanelResult) { ++completions; });
    ASSERT_TRUE(runMainLoopUntil([] { return fileDialogs().size() == 1; }));
    // Destroys the window while its sheet is open. The dialog has to go with it, but the caller
    // gets no answer, not even a cancelled one.
    window.reset();
    EXPECT_TRUE(runMainLoopUntil([] { return fileDialogs().empty(); }));
    // A completion might still be queued, so the zero means something only after the queue has
    // been drained.
    ASSERT_TRUE(testing::drainMainQueue());
    EXPECT_EQ(completions, 0);
}

TEST(GtkContentTypes, ExtensionGivesItsPatternAndTheNameTheDesktopKnows) {
    std::optional<ContentType> sqlite3 = contentTypeForFileExtension("sqlite3");
    ASSERT_TRUE(sqlite3.has_value());
    EXPECT_EQ(sqlite3->patterns, std::vector<std::string>{"*.sqlite3"});
    EXPECT_TRUE(sqlite3->mimeTypes.empty()) << "told by name, never by content";
    // The fallback name is the extension in capitals, as the unknown extension below shows. Any
    // other name must have come from the database, so this check needs one that knows sqlite3.
    EXPECT_NE(sqlite3->name, "SQLITE3") << "the shared MIME database names it";
    EXPECT_FALSE(sqlite3->name.empty());

    std::optional<ContentType> unknown = contentTypeForFileExtension("wendlowzz");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->patterns, std::vector<std::string>{"*.wendlowzz"});
    EXPECT_TRUE(unknown->mimeTypes.empty());
    EXPECT_EQ(unknown->name, "WENDLOWZZ");

    // The extension goes into a pattern after "*.", so characters with a meaning there are
    // refused: "*" would give "*.*", and "s?l" would also match sql. An empty extension or one
    // with a slash cannot be the end of a file name either.
    for (const char* refused : {"", "a/b", "*", "s?l"}) EXPECT_FALSE(contentTypeForFileExtension(refused)) << refused;

    // Unlike the types made from an extension, this one carries MIME names, which is why the
    // filter above admits take.bin when its type is audio/wav.
    EXPECT_EQ(wavAudioContentType(), (ContentType{"WAV", {"*.wav"}, {"audio/x-wav", "audio/wav", "audio/vnd.wave"}}));
}

}  // namespace
}  // namespace wendlow
