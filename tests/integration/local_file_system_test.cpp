// The file system's answer to who may write a file: the owner and the permission bits as
// the kernel has them, symbolic links followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/LocalFileSystem.h"

namespace wendlow {
namespace {

TEST(LocalFileSystem, WritersAreTheOwnerAndThePermissionBitsOfWhatThePathNames) {
    char pattern[] = "/tmp/wendlow-writers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    const std::string link = directory + "/link";
    ASSERT_EQ(chmod(directory.c_str(), 01757), 0);
    ASSERT_EQ(symlink(directory.c_str(), link.c_str()), 0);

    LocalFileSystem fileSystem;
    EXPECT_EQ(fileSystem.currentUser(), static_cast<unsigned>(geteuid()));
    for (const std::string& path : {directory, link}) {
        SCOPED_TRACE(path);
        auto writers = fileSystem.writers(path);
        ASSERT_TRUE(writers.has_value());
        EXPECT_EQ(writers->owner, static_cast<unsigned>(geteuid()));
        EXPECT_EQ(writers->permissions, 01757u);
    }
    EXPECT_FALSE(fileSystem.writers(directory + "/absent").has_value());

    unlink(link.c_str());
    rmdir(directory.c_str());
}

}  // namespace
}  // namespace wendlow
