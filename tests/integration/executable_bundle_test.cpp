// Where the application finds itself: installed under a prefix or run from a build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "integration_support.h"
#include "platform/linux/ExecutableBundle.h"

namespace wendlow {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Every path in a row is relative to that row's own temporary directory. Rows are filled by
// position, so a new field must go in at the same place in each of them. An empty
// resourceDirectory means that none may be reported.
struct Layout {
    const char* name;
    std::vector<const char*> directories;  // made below the temporary directory
    std::vector<const char*> files;
    const char* executable;
    std::optional<const char*> resourceDirectory;
    const char* bundleDirectory;
};

TEST(ExecutableBundle, FindsItsDirectoriesFromTheExecutablePath) {
    const Layout layouts[] = {
        {"installed", {"usr/bin", "usr/share/wendlow"}, {}, "usr/bin/wendlow", "usr/share/wendlow", "usr/bin"},
        {"bin without resources", {"opt/bin", "opt/share"}, {}, "opt/bin/wendlow", std::nullopt, "opt/bin"},
        {"resources that are a file",
         {"opt/bin", "opt/share"},
         {"opt/share/wendlow"},
         "opt/bin/wendlow",
         std::nullopt,
         "opt/bin"},
        {"build tree", {"build/Wendlow", "build/share/wendlow"}, {}, "build/wendlow", std::nullopt, "build"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A fresh root for each row, since the rows reuse names: opt/share/wendlow is a file in
        // one and has to be absent in another.
        TemporaryDirectory root;
        for (const char* directory : layout.directories) fs::create_directories(root.path() / directory);
        // The directories come first because ofstream creates no parents. The temporary stream
        // closes at once and leaves an empty file.
        for (const char* file : layout.files) std::ofstream(root.path() / file) << "";

        // No row creates the executable itself, so the answer has to come from a path whose last
        // part does not exist.
        ExecutableBundle bundle((root.path() / layout.executable).string());

        EXPECT_EQ(bundle.bundleDirectory(), (root.path() / layout.bundleDirectory).string());
        if (layout.resourceDirectory) {
            EXPECT_EQ(bundle.resourceDirectory(), (root.path() / *layout.resourceDirectory).string());
        } else {
            EXPECT_EQ(bundle.resourceDirectory(), std::nullopt);
        }
    }
}

TEST(ExecutableBundle, ResolvesSymbolicLinksAndRelativePathsLikeTheRunningExecutable) {
    TemporaryDirectory root;
    fs::create_directories(root.path() / "prefix/bin");
    fs::create_directories(root.path() / "prefix/share/wendlow");
    std::ofstream(root.path() / "prefix/bin/wendlow") << "";
    fs::create_directories(root.path() / "links");
    // The link's own directory has no share directory beside it: both answers below can only come
    // from the link's target.
    fs::create_symlink(root.path() / "prefix/bin/wendlow", root.path() / "links/wendlow");

    ExecutableBundle linked((root.path() / "links/wendlow").string());
    EXPECT_EQ(linked.bundleDirectory(), (root.path() / "prefix/bin").string());
    EXPECT_EQ(linked.resourceDirectory(), (root.path() / "prefix/share/wendlow").string());

    // A bare name has no directory part, so it counts from the current directory.
    ExecutableBundle relative(std::string("wendlow"));
    EXPECT_EQ(relative.bundleDirectory(), fs::current_path().string());
}

TEST(ExecutableBundle, WithoutAPathItIsTheRunningExecutable) {
    ExecutableBundle bundle;
    fs::path directory = fs::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(bundle.bundleDirectory(), directory.string());
    // From a directory named bin the answer would depend on what the machine has in the share
    // directory beside it, so nothing is expected then.
    if (directory.filename() != "bin") {
        EXPECT_EQ(bundle.resourceDirectory(), std::nullopt);
    }
}

}  // namespace
}  // namespace wendlow
