// Settings in a key file: read back by a later run, written whole and for the user alone,
// everything of the user's kept; a file that cannot be read whole is never written over and
// never blocks (a FIFO, a folder, a huge file), and one that is not a key file is moved aside.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <functional>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/KeyFileSettings.h"

namespace wendlow {
namespace {

// Runs KeyFileSettings against real files in a throwaway folder and checks both what it returns
// and what is left on disk. A test usually builds a path in that folder, puts something there or
// leaves it empty, then reads and sets values through one instance. The result is checked by a
// second instance, by reading the bytes back, or by the mode bits from stat and lstat. The helpers
// for contents and folder listings use plain streams and readdir, so these checks do not depend on
// the class under test. SetUp must have filled the folder name before a path is built.
class KeyFileSettingsTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs with an empty
    // folder name. The name is copied into the string before g_free releases the GLib buffer.
    void SetUp() override {
        char* made = g_dir_make_tmp("wendlow-settings-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        folder_ = made;
        g_free(made);
    }
    // rm removes links and FIFOs as directory entries, without following or opening them, so what
    // the tests leave behind cannot make the clean-up hang.
    void TearDown() override {
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Only joins the names; nothing is created, so a test has to make the folders in between
    // unless their absence is the point.
    std::string path(const std::string& relative) { return folder_ + "/" + relative; }

    std::string folder_;
};

TEST_F(KeyFileSettingsTest, AValueSetIsThereForTheNextRunInAFolderMadeForTheUserAlone) {
    const std::string file = path("config/com.teskar.Wendlow/settings.ini");
    {
        // The scope ends this instance before the next one is made, so the later reads stand for a
        // new run of the program.
        KeyFileSettings settings(file);
        EXPECT_EQ(settings.value("Page", "ZoomLevel"), std::nullopt);
        settings.setValue("Page", "ZoomLevel", "1.33");
        settings.setValue("FilePanels", "LastFolder", "/srv/音效 库");
        EXPECT_EQ(settings.value("Page", "ZoomLevel"), "1.33");
    }
    KeyFileSettings later(file);
    EXPECT_EQ(later.value("Page", "ZoomLevel"), "1.33");
    EXPECT_EQ(later.value("FilePanels", "LastFolder"), "/srv/音效 库");
    EXPECT_EQ(later.value("Page", "Other"), std::nullopt);

    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The mask 0777 drops the file type bits, leaving just the permissions to compare.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(path("config/com.teskar.Wendlow").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(KeyFileSettingsTest, AnUnwritableFileKeepsValuesForThisRun) {
    const std::string blocked = path("a-file/settings.ini");  // its folder cannot be made
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // settings look at it. A regular file where a folder is needed stops root too, which
    // permission bits would not.
    std::ofstream(path("a-file")) << "x";
    KeyFileSettings unwritable(blocked);
    unwritable.setValue("Page", "ZoomLevel", "2.00");
    EXPECT_EQ(unwritable.value("Page", "ZoomLevel"), "2.00");
    EXPECT_FALSE(g_file_test(blocked.c_str(), G_FILE_TEST_EXISTS));
}

// Gives an empty string for a file that cannot be opened as well as for an empty one. Opening a
// FIFO here would wait for a writer, so callers must pass regular files.
std::string contentsOf(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The names in a folder that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        // Searching backwards from position 0 can match only at the start of the name. The names
        // come back without their folder, so callers join them with path() again.
        while (dirent* entry = readdir(directory))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.emplace_back(entry->d_name);
        closedir(directory);
    }
    return names;
}

// The user's own groups, keys and comments, and a BOM before them: read whole, and kept by a write.
TEST_F(KeyFileSettingsTest, AWriteKeepsEverythingElseOfTheFile) {
    const std::string file = path("settings.ini");
    std::ofstream(file, std::ios::binary)
        << "\xEF\xBB\xBF# the user's own note\n[Mine]\nkey=kept value\n\n"
           "[Page]\n# zoom for the small screen\nZoomLevel=1.50\n[Later]\nafter=yes\n";
    // Declared before the settings because the callback holds a reference to it and must not
    // outlive it.
    std::vector<std::string> said;
    KeyFileSettings settings(file, [&](const std::string& line) { said.push_back(line); });
    EXPECT_EQ(settings.value("Page", "ZoomLevel"), "1.50");
    settings.setValue("FilePanels", "LastFolder", "/srv");
    const std::string written = contentsOf(file);
    for (const char* kept : {"# the user's own note", "[Mine]", "key=kept value", "# zoom for the small screen",
                             "ZoomLevel=1.50", "[Later]", "after=yes", "LastFolder=/srv"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept << " in:\n" << written;
    EXPECT_TRUE(said.empty());
}

// What is not a regular key file of a sane size is never written over and never blocks.
TEST_F(KeyFileSettingsTest, WhatCannotBeReadWholeIsNeverWrittenOver) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;  // puts it at the path
        bool movedAside;                               // not a key file: moved aside at the first change
    };
    // One byte over the limit even before the 22 bytes of group and key are added. The filler is
    // one long comment line, so size is the only thing wrong with the file.
    const std::string huge(KeyFileSettings::kMaximumBytes + 1, '#');
    const std::string target = path("elsewhere-fifo");
    const std::vector<Case> cases = {
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
        {"a folder", [](const std::string& at) { ASSERT_EQ(g_mkdir(at.c_str(), 0700), 0); }, false},
        {"a link to a FIFO",
         [&](const std::string& at) {
             ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
             ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
         },
         false},
        {"a huge file", [&](const std::string& at) { std::ofstream(at) << "[Page]\nZoomLevel=2.00\n"
                                                                       << huge; }, false},
        {"a stray line",
         [](const std::string& at) { std::ofstream(at) << "[Page]\nZoomLevel=2.00\nstray\n[Mine]\nk=v\n"; }, true},
        {"a NUL in a value",
         [](const std::string& at) {
             // The length is given because a plain C string would end at the NUL: 7 bytes of
             // header line, 10 of "ZoomLevel=", then "2", the NUL and "x" make 20.
             std::ofstream(at, std::ios::binary) << std::string("[Page]\nZoomLevel=2\0x\n", 20);
         },
         true},
        {"not text", [](const std::string& at) { std::ofstream(at) << "\xff\xfe not a key file [[[\n"; }, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "settings-" + std::to_string(++number) + ".ini";
        const std::string file = path(name);
        // An assertion that fails inside the lambda leaves only the lambda; the lstat below then
        // stops the test if nothing was made.
        c.make(file);
        struct stat before {};
        ASSERT_EQ(lstat(file.c_str(), &before), 0);
        // lstat reports a link as a link, so neither the FIFO nor the link to one is opened here,
        // which would block.
        const std::string contents = S_ISREG(before.st_mode) ? contentsOf(file) : "";

        std::vector<std::string> said;
        KeyFileSettings settings(file, [&](const std::string& line) { said.push_back(line); });
        // Several cases hold a valid ZoomLevel line before the broken part; it must not be used
        // either.
        EXPECT_EQ(settings.value("Page", "ZoomLevel"), std::nullopt);
        settings.setValue("Page", "ZoomLevel", "1.25");
        EXPECT_EQ(settings.value("Page", "ZoomLevel"), "1.25") << "kept for this run";
        // The second change shows that moving aside happens once: one file and one message are
        // expected below, not two.
        settings.setValue("Page", "ZoomLevel", "1.50");

        std::vector<std::string> aside = namesStartingWith(folder_, name + ".unreadable-");
        if (c.movedAside) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(contentsOf(path(aside.front())), contents) << "moved aside as it was";
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said.front().find(path(aside.front())), std::string::npos) << said.front();
            // A fresh instance finds the last value, so a new file was written at the old path.
            EXPECT_EQ(KeyFileSettings(file).value("Page", "ZoomLevel"), "1.50");
        } else {
            EXPECT_TRUE(aside.empty());
            struct stat after {};
            ASSERT_EQ(lstat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode) << "the same kind of file, untouched";
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(contentsOf(file), contents);
            }
        }
    }
}

// A link to a regular file is read through, and the file it names is written, the link kept.
TEST_F(KeyFileSettingsTest, ALinkToAFileIsFollowedAndStaysALink) {
    const std::string real = path("dotfiles/settings.ini");
    ASSERT_EQ(g_mkdir(path("dotfiles").c_str(), 0700), 0);
    std::ofstream(real) << "[Page]\nZoomLevel=0.90\n";
    const std::string link = path("settings.ini");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    KeyFileSettings settings(link);
    EXPECT_EQ(settings.value("Page", "ZoomLevel"), "0.90");
    settings.setValue("Page", "ZoomLevel", "1.10");
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report the regular file.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(contentsOf(real).find("ZoomLevel=1.10"), std::string::npos);
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A file the user cannot read (mode 000; root reads it all the same) is never lost.
TEST_F(KeyFileSettingsTest, AFileThatCannotBeOpenedStaysAsItWas) {
    const std::string file = path("settings.ini");
    std::ofstream(file) << "[Page]\nZoomLevel=2.00\n";
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    // Root passes this check in spite of mode 000, so the expectations below split on it: the old
    // value is read and the new one saved, or neither.
    const bool readable = access(file.c_str(), R_OK) == 0;  // as root
    KeyFileSettings settings(file);
    EXPECT_EQ(settings.value("Page", "ZoomLevel"), readable ? std::optional<std::string>("2.00") : std::nullopt);
    settings.setValue("FilePanels", "LastFolder", "/srv");
    // Read permission has to come back before contentsOf can see the file.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    const std::string after = contentsOf(file);
    EXPECT_NE(after.find("ZoomLevel=2.00"), std::string::npos) << after;
    EXPECT_EQ(after.find("LastFolder") != std::string::npos, readable);
}

// The byte 0xFF never occurs in UTF-8. Unlike a value that merely cannot be saved, this one is not
// even returned by the same instance.
TEST_F(KeyFileSettingsTest, TextThatIsNotUtf8IsNotKept) {
    KeyFileSettings settings(path("settings.ini"));
    settings.setValue("FilePanels", "LastFolder", "/srv/\xff");
    EXPECT_EQ(settings.value("FilePanels", "LastFolder"), std::nullopt);
}

}  // namespace
}  // namespace wendlow
