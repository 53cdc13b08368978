// The upward search for the server's source on the real file system: the whole package tree
// and every folder above it count, links are followed to where they lead, and a source whose
// contents another user keeps swapping is never taken, however often it is looked for.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LocalFileSystem.h"
#include "server/ServerSource.h"

namespace wendlow {
namespace {

constexpr uid_t kOtherUser = 4242;

class AtBundle final : public Bundle {
public:
    explicit AtBundle(std::string directory) : directory_(std::move(directory)) {}
    std::optional<std::string> resourceDirectory() const override { return std::nullopt; }
    std::string bundleDirectory() const override { return directory_; }

private:
    std::string directory_;
};

class ServerSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "files of another user can be made by root alone";
        char* made = g_dir_make_tmp("wendlow-source-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        root_ = made;
        g_free(made);
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (root_.empty()) return;
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }
    void folder(const std::string& relative, mode_t mode = 0755) {
        ASSERT_EQ(g_mkdir_with_parents(at(relative).c_str(), 0755), 0);
        ASSERT_EQ(chmod(at(relative).c_str(), mode), 0);
    }
    void file(const std::string& relative, mode_t mode = 0644) {
        std::ofstream(at(relative)) << "# python\n";
        ASSERT_EQ(chmod(at(relative).c_str(), mode), 0);
    }
    // A checkout with a package of several modules, a bytecode cache and static files.
    void checkout() {
        folder("checkout/build");
        folder("checkout/tallowby/__pycache__");
        folder("checkout/tallowby/static");
        file("checkout/tallowby/__init__.py");
        file("checkout/tallowby/server.py");
        file("checkout/tallowby/connection_owner.py");
        file("checkout/tallowby/__pycache__/server.cpython-311.pyc");
        file("checkout/tallowby/static/app.js");
    }
    SourceSearch search() const { return findSourceDirectory(AtBundle(at("checkout/build")), fileSystem_); }

    std::string root_;
    LocalFileSystem fileSystem_;
};

TEST_F(ServerSourceTest, ThePackageTreeAndTheFoldersAboveCount) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* refusedFor;  // the start of the reason; nothing: the checkout is run
    };
    const std::vector<Case> cases = {
        {"the user's own checkout", [] {}, nullptr},
        {"another module writable by the group",
         [&] { ASSERT_EQ(chmod(at("checkout/tallowby/connection_owner.py").c_str(), 0664), 0); },
         "tallowby/connection_owner.py is writable"},
        {"bytecode of another user",
         [&] {
             ASSERT_EQ(chown(at("checkout/tallowby/__pycache__/server.cpython-311.pyc").c_str(), kOtherUser, -1), 0);
         },
         "tallowby/__pycache__/server.cpython-311.pyc belongs to another user"},
        {"a static file writable by others",
         [&] { ASSERT_EQ(chmod(at("checkout/tallowby/static/app.js").c_str(), 0646), 0); },
         "tallowby/static/app.js is writable"},
        {"a folder above writable by others", [&] { ASSERT_EQ(chmod(root_.c_str(), 0777), 0); }, ""},
        {"a link into another user's folder",
         [&] {
             folder("theirs");
             file("theirs/evil.py");
             ASSERT_EQ(chown(at("theirs").c_str(), kOtherUser, -1), 0);
             ASSERT_EQ(symlink(at("theirs").c_str(), at("checkout/tallowby/sounds").c_str()), 0);
         },
         "tallowby/sounds "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checkout();
        c.change();
        SourceSearch found = search();
        std::string reasons;
        for (const RefusedSource& refused : found.refused) reasons += refused.reason + "; ";
        if (!c.refusedFor) {
            EXPECT_TRUE(found.found) << reasons;
            EXPECT_EQ(found.directory, at("checkout"));
        } else {
            EXPECT_NE(found.directory, at("checkout"));
            ASSERT_FALSE(found.refused.empty());
            EXPECT_NE(found.refused.front().reason.find(c.refusedFor), std::string::npos) << reasons;
        }
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_EQ(std::system(("rm -rf '" + root_ + "/checkout' '" + root_ + "/theirs'").c_str()), 0);
    }
}

// The checkout is reached through a link: it is examined and run where it really is.
TEST_F(ServerSourceTest, AFoundSourceIsItsRealPath) {
    checkout();
    folder("links");
    ASSERT_EQ(symlink(at("checkout").c_str(), at("links/checkout").c_str()), 0);
    SourceSearch found = findSourceDirectory(AtBundle(at("links/checkout/build")), fileSystem_);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.directory, at("checkout"));
}

// The package is a link into a folder that the user's group may write, where another member
// keeps swapping the user's own package for theirs: not one of the searches takes it, not
// even while it points at the user's own files (what the server ran would be resolved again).
TEST_F(ServerSourceTest, ASwappingAttackerIsNeverRun) {
    folder("checkout/build");
    folder("shared", 0775);
    folder("shared/a/tallowby");
    folder("shared/b/tallowby");
    file("shared/a/tallowby/server.py");
    file("shared/b/tallowby/server.py");
    for (const char* owned : {"shared/b", "shared/b/tallowby", "shared/b/tallowby/server.py"})
        ASSERT_EQ(chown(at(owned).c_str(), kOtherUser, -1), 0);
    ASSERT_EQ(symlink(at("shared/current/tallowby").c_str(), at("checkout/tallowby").c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread attacker([&] {
        for (int turn = 0; !stop; ++turn, ++swaps) {
            unlink(at("shared/current").c_str());
            if (symlink(at(turn % 2 ? "shared/a" : "shared/b").c_str(), at("shared/current").c_str()) != 0) continue;
        }
    });
    while (swaps < 100) std::this_thread::yield();
    int taken = 0;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        SourceSearch found = search();
        if (found.directory == at("checkout")) ++taken;
    }
    stop = true;
    attacker.join();
    EXPECT_EQ(taken, 0);
}

}  // namespace
}  // namespace wendlow
