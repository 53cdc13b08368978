// The main queue on the GLib main context: posting order, work posted while draining,
// one-shot timers and nested main loops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration_support.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;
using testing::testQueue;

TEST(GMainQueue, PostsFromSeveralThreadsRunOnTheMainThreadInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPostsPerThread = 500;
    struct Seen {
        // One list for each thread, because the order between threads is left open; only the order
        // within a thread is checked.
        std::vector<std::vector<int>> byThread = std::vector<std::vector<int>>(kThreads);
        int total = 0;
        bool offMainThread = false;
    };
    // Shared with each posted closure, so that work still queued after a failed wait does not
    // write to a dead stack frame.
    auto seen = std::make_shared<Seen>();
    const auto mainThread = std::this_thread::get_id();

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([seen, mainThread, t] {
            for (int i = 0; i < kPostsPerThread; ++i) {
                testQueue().post([seen, mainThread, t, i] {
                    if (std::this_thread::get_id() != mainThread) seen->offMainThread = true;
                    seen->byThread[t].push_back(i);
                    ++seen->total;
                });
            }
        });
    }
    // All 2000 posts (4 × 500) are made before the main loop starts to run them.
    for (auto& poster : posters) poster.join();

    ASSERT_TRUE(runMainLoopUntil([seen] { return seen->total == kThreads * kPostsPerThread; }));
    EXPECT_FALSE(seen->offMainThread);
    std::vector<int> expected(kPostsPerThread);
    for (int i = 0; i < kPostsPerThread; ++i) expected[i] = i;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen->byThread[t], expected) << "thread " << t;
}

TEST(GMainQueue, WorkPostedWhileDrainingRunsAfterWorkPostedBeforeIt) {
    auto order = std::make_shared<std::vector<std::string>>();
    testQueue().post([order] {
        order->push_back("first");
        // Posted while "second" is already waiting, so it has to land behind it and not run
        // straight from within the first.
        testQueue().post([order] { order->push_back("posted by first"); });
    });
    testQueue().post([order] { order->push_back("second"); });

    ASSERT_TRUE(runMainLoopUntil([order] { return order->size() == 3; }));
    EXPECT_EQ(*order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST(GMainQueue, TimersFireOnceEachInTheOrderOfTheirDelays) {
    auto fired = std::make_shared<std::vector<std::string>>();
    // The longer delay is asked for first, so that the order of the calls cannot pass for the
    // order of the delays.
    testQueue().after(0.2, [fired] { fired->push_back("0.2 s"); });
    testQueue().after(0.05, [fired] { fired->push_back("0.05 s"); });

    ASSERT_TRUE(runMainLoopUntil([fired] { return fired->size() >= 2; }));
    auto later = std::make_shared<bool>(false);
    // 0.3 s is longer than both delays: a timer that repeated would fire again in this time and
    // add a third entry to the list.
    testQueue().after(0.3, [later] { *later = true; });
    ASSERT_TRUE(runMainLoopUntil([later] { return *later; }));

    EXPECT_EQ(*fired, (std::vector<std::string>{"0.05 s", "0.2 s"}));
}

// A modal dialog runs a nested main loop from inside posted work: what was queued behind
// that work, and what other threads post meanwhile, must still run.
TEST(GMainQueue, NestedMainLoopKeepsDrainingTheQueue) {
    struct Nested {
        std::vector<std::string> order;
        GMainLoop* loop = nullptr;
        bool timedOut = false;
    };
    auto nested = std::make_shared<Nested>();

    testQueue().post([nested] {
        nested->order.push_back("modal starts");
        nested->loop = g_main_loop_new(nullptr, FALSE);
        // Ends the nested loop if the queue stalls, so that the test fails instead of hanging. The
        // callback gets a bare pointer, which the closure's own shared pointer keeps valid while
        // the loop runs.
        guint limit = g_timeout_add_seconds(
            20,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Nested*>(data);
                self->timedOut = true;
                g_main_loop_quit(self->loop);
                return G_SOURCE_REMOVE;
            },
            nested.get());
        g_main_loop_run(nested->loop);
        // After a timeout the source has already removed itself, and GLib complains when asked to
        // remove an id it no longer knows.
        if (!nested->timedOut) g_source_remove(limit);
        // The pointer is cleared before the loop is released, so work that runs late finds null
        // and does not quit a freed loop.
        g_main_loop_unref(std::exchange(nested->loop, nullptr));
        nested->order.push_back("modal ends");
    });
    // Queued before the modal loop starts; nothing else would wake the queue meanwhile.
    testQueue().post([nested] {
        nested->order.push_back("queued behind the modal");
        // Started from work that the nested loop itself runs, so the thread's post arrives while
        // that loop is still going.
        std::thread([nested] {
            testQueue().post([nested] {
                nested->order.push_back("posted from a thread");
                if (nested->loop != nullptr) g_main_loop_quit(nested->loop);
            });
        }).detach();
    });

    // The fourth entry is "modal ends" when all goes well. With a stalled queue the nested loop
    // would end after 20 s and the order become "modal starts", "modal ends", then the other two:
    // still four entries, so the checks below tell the cases apart.
    ASSERT_TRUE(runMainLoopUntil([nested] { return nested->order.size() == 4; }, 30));
    EXPECT_FALSE(nested->timedOut);
    EXPECT_EQ(nested->order, (std::vector<std::string>{"modal starts", "queued behind the modal",
                                                       "posted from a thread", "modal ends"}));
}

}  // namespace
}  // namespace wendlow
