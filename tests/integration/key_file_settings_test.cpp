// Settings in a key file: read back by a later run, written whole and for the user alone, and
// a file that cannot be read or written costs nothing but the keeping.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/linux/KeyFileSettings.h"

namespace wendlow {
namespace {

// Each test gets a fresh folder of its own, so no settings file carries over from one test to
// another.
class KeyFileSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* made = g_dir_make_tmp("wendlow-settings-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        folder_ = made;
        g_free(made);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Only joins names and creates nothing, so a test decides which folders and files exist
    // beforehand.
    std::string path(const std::string& relative) { return folder_ + "/" + relative; }

    std::string folder_;
};

TEST_F(KeyFileSettingsTest, AValueSetIsThereForTheNextRunInAFolderMadeForTheUserAlone) {
    // Neither config nor the folder below it exists yet, so both have to be made before the file
    // can be stored.
    const std::string file = path("config/com.teskar.Wendlow/settings.ini");
    {
        // The block destroys this object before the next one opens the file, so the values read
        // later can only have come from disk.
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
    // The mask drops the file type bits from st_mode and leaves the permissions: 0600 for the
    // file, 0700 for its folder.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(path("config/com.teskar.Wendlow").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(KeyFileSettingsTest, AnUnreadableFileIsEmptyAndAnUnwritableOneKeepsValuesForThisRun) {
    const std::string garbage = path("garbage.ini");
    std::ofstream(garbage) << "\xff\xfe not a key file [[[\n";
    KeyFileSettings unreadable(garbage);
    EXPECT_EQ(unreadable.value("Page", "ZoomLevel"), std::nullopt);

    const std::string blocked = path("a-file/settings.ini");  // its folder cannot be made
    // A regular file stands where the folder would have to be, so making it fails even for root,
    // whom permission bits would not stop.
    std::ofstream(path("a-file")) << "x";
    KeyFileSettings unwritable(blocked);
    unwritable.setValue("Page", "ZoomLevel", "2.00");
    EXPECT_EQ(unwritable.value("Page", "ZoomLevel"), "2.00");
    EXPECT_FALSE(g_file_test(blocked.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(KeyFileSettingsTest, TextThatIsNotUtf8IsNotKept) {
    KeyFileSettings settings(path("settings.ini"));
    // The byte 0xff never occurs in UTF-8. Unlike the value for the unwritable file, this one is
    // missing even from the object it was set on.
    settings.setValue("FilePanels", "LastFolder", "/srv/\xff");
    EXPECT_EQ(settings.value("FilePanels", "LastFolder"), std::nullopt);
}

}  // namespace
}  // namespace wendlow
