// A child's standard output and standard error through one pipe, read on the main loop
// and delivered on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "child_support.h"

namespace wendlow {
namespace {

using namespace testing;

TEST(PipeOutput, StandardOutputAndErrorArriveInterleavedInWritingOrder) {
    auto child = prepareChild(
        {"sh", "-c", "i=1; while [ $i -le 300 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done"});
    std::string expected;
    for (int i = 1; i <= 300; ++i) expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";

    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runUntilFinished(child));

    EXPECT_EQ(child.record->output, expected);
    EXPECT_EQ(std::count(child.record->chunkSizes.begin(), child.record->chunkSizes.end(), 0U), 0);
}

TEST(PipeOutput, LargeOutputArrivesWholeAndInOrderInChunksOfAtMost64KiB) {
    auto child = prepareChild({"seq", "1", "150000"});
    std::string expected;
    for (int i = 1; i <= 150000; ++i) expected += std::to_string(i) + "\n";

    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runUntilFinished(child));

    EXPECT_EQ(child.record->output.size(), expected.size());
    EXPECT_TRUE(child.record->output == expected);
    for (std::size_t size : child.record->chunkSizes) {
        EXPECT_GT(size, 0U);
        EXPECT_LE(size, 64U * 1024U);
    }
}

// Detaching from inside the first chunk, with most of the output still to come: none of it
// is delivered, neither while the child writes nor when its end is handled.
TEST(PipeOutput, DetachedHandlerGetsNothingMoreNotEvenAtTheEnd) {
    auto child = prepareChild({"head", "-c", "1048576", "/dev/zero"});
    auto deliveredAfterDetach = std::make_shared<int>(0);
    auto detached = std::make_shared<bool>(false);
    std::weak_ptr<int> handlerAlive;
    {
        auto token = std::make_shared<int>(0);
        handlerAlive = token;
        child.pipe->setReadabilityHandler(
            [pipe = std::weak_ptr<OutputPipe>(child.pipe), token, detached, deliveredAfterDetach](Bytes) {
                if (*detached) {
                    ++*deliveredAfterDetach;
                    return;
                }
                *detached = true;
                if (auto output = pipe.lock()) output->clearReadabilityHandler();
            });
    }

    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return *detached; }));
    EXPECT_TRUE(handlerAlive.expired());
    // Nobody reads the pipe now: the child fills it and waits, until it is killed.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_TRUE(child.process->isRunning());
    child.process->kill();
    ASSERT_TRUE(runMainLoopUntil([&] { return child.ended(); }));
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(*deliveredAfterDetach, 0);
}

// The main thread reads the pipe, but never waits for it: a child that holds the pipe open
// without writing leaves the main loop free.
TEST(PipeOutput, AnIdlePipeNeverHoldsUpTheMainLoop) {
    auto child = prepareChild({"sh", "-c", "echo started; exec sleep 1000"});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return child.saw("started\n"); }));
    int ticks = 0;
    guint ticker = g_timeout_add(
        1,
        [](gpointer data) -> gboolean { return ++*static_cast<int*>(data) < 50 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
        &ticks);
    bool ticked = runMainLoopUntil([&] { return ticks >= 50; }, 5.0);
    if (!ticked) g_source_remove(ticker);
    EXPECT_TRUE(ticked) << ticks << " ticks";
    child.process->terminate();
    ASSERT_TRUE(runUntilFinished(child));
}

}  // namespace
}  // namespace wendlow
