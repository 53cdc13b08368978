// The file system and the environment as the controller sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "integration_support.h"
#include "platform/linux/LocalFileSystem.h"
#include "platform/linux/process/ProcessEnvironment.h"

namespace wendlow {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

TEST(LocalFileSystem, ExistsFollowsSymbolicLinks) {
    TemporaryDirectory root;
    fs::create_directory(root.path() / "directory");
    std::ofstream(root.path() / "file") << "x";
    fs::create_symlink(root.path() / "file", root.path() / "link to file");
    fs::create_symlink(root.path() / "directory", root.path() / "link to directory");
    // The target is never created, so the link itself is there but leads nowhere. The table
    // expects false for it, which a check of the link alone would not give.
    fs::create_symlink(root.path() / "gone", root.path() / "dangling link");

    // A path that runs through a regular file and an empty path must both come back as plain
    // false, just like a missing name.
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {(root.path() / "file").string(), true},
        {(root.path() / "directory").string(), true},
        {(root.path() / "directory").string() + "/", true},
        {(root.path() / "link to file").string(), true},
        {(root.path() / "link to directory").string(), true},
        {(root.path() / "dangling link").string(), false},
        {(root.path() / "missing").string(), false},
        {(root.path() / "file/below a file").string(), false},
        {"", false},
    };
    LocalFileSystem fileSystem;
    for (const auto& entry : cases) EXPECT_EQ(fileSystem.exists(entry.path), entry.exists) << entry.path;
}

TEST(ProcessEnvironment, ReadsTheEnvironmentAfreshAtEveryCall) {
    ProcessEnvironment environment;
    // The test run may have inherited the variable, so it is removed before absence is checked.
    unsetenv("WENDLOW_TEST_VARIABLE");
    EXPECT_EQ(environment.get("WENDLOW_TEST_VARIABLE"), std::nullopt);
    EXPECT_EQ(environment.all().count("WENDLOW_TEST_VARIABLE"), 0U);

    // The empty string must read as set, not as absent, and "a=b=c" comes back whole only if an
    // entry is split at its first equals sign.
    const char* values[] = {"plain", "", "a=b=c", " spaced ", "音效库"};
    for (const char* value : values) {
        setenv("WENDLOW_TEST_VARIABLE", value, 1);
        EXPECT_EQ(environment.get("WENDLOW_TEST_VARIABLE"), std::string(value));
        auto all = environment.all();
        // Fatal on failure, because at() below would throw for a missing key.
        ASSERT_EQ(all.count("WENDLOW_TEST_VARIABLE"), 1U);
        EXPECT_EQ(all.at("WENDLOW_TEST_VARIABLE"), value);
    }
    // The same object that just returned a value must now report none, so a copy kept from an
    // earlier call would fail here.
    unsetenv("WENDLOW_TEST_VARIABLE");
    EXPECT_EQ(environment.get("WENDLOW_TEST_VARIABLE"), std::nullopt);
    EXPECT_EQ(environment.all().at("PATH"), std::getenv("PATH"));
}

}  // namespace
}  // namespace wendlow
