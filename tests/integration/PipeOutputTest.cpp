// A child's standard output and standard error through one pipe, read by a background
// reader and delivered on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ChildSupport.h"

namespace wendlow {
namespace {

using namespace testing;

TEST(PipeOutput, StandardOutputAndErrorArriveInterleavedInWritingOrder) {
    auto child = prepareChild({"sh", "-c",
                               "i=1; while [ $i -le 300 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done"});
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

// Detaching from inside the first chunk, with most of the output already read and waiting
// in the main queue: none of it is delivered.
TEST(PipeOutput, DetachedReaderDeliversNothingMoreNotEvenChunksAlreadyQueued) {
    auto child = prepareChild({"head", "-c", "1048576", "/dev/zero"});
    auto deliveredAfterDetach = std::make_shared<int>(0);
    auto detached = std::make_shared<bool>(false);
    std::weak_ptr<int> handlerAlive;
    {
        auto token = std::make_shared<int>(0);
        handlerAlive = token;
        child.pipe->setReadabilityHandler(
            [process = child.process, pipe = std::weak_ptr<OutputPipe>(child.pipe), token, detached,
             deliveredAfterDetach](Bytes) {
                if (*detached) {
                    ++*deliveredAfterDetach;
                    return;
                }
                // The child can only finish once the reader has taken (and queued) nearly
                // all of its megabyte.
                process->waitUntilExit();
                *detached = true;
                if (auto output = pipe.lock()) output->clearReadabilityHandler();
            });
    }

    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return *detached && child.ended(); }));
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(*deliveredAfterDetach, 0);
    EXPECT_TRUE(handlerAlive.expired());
}

}  // namespace
}  // namespace wendlow
