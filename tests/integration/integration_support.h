#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/linux/GMainQueue.h"

namespace wendlow::testing {

// One queue for the whole run: reader and waiter threads of earlier tests may still post.
inline GMainQueue& testQueue() {
    static auto* queue = new GMainQueue;
    return *queue;
}

// Iterates the default main context until `condition` holds or `limitSeconds` pass.
// Conditions changed by other threads are seen within a short period as well.
inline bool runMainLoopUntil(const std::function<bool()>& condition, double limitSeconds = 60.0) {
    testQueue();
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(limitSeconds * G_USEC_PER_SEC);
    guint recheck = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = condition();
    while (!held && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = condition();
    }
    g_source_remove(recheck);
    return held;
}

// Runs everything posted so far: returns once a marker posted now has run.
inline bool drainMainQueue() {
    auto done = std::make_shared<bool>(false);
    testQueue().post([done] { *done = true; });
    return runMainLoopUntil([done] { return *done; });
}

// A fresh directory, removed with everything in it at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("wendlow-test-XXXXXX", &error);
        if (made == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory: " << error->message;
            g_error_free(error);
            return;
        }
        path_ = std::filesystem::canonical(made);
        g_free(made);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace wendlow::testing
