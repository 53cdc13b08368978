// Every byte a child wrote before it ended reaches the output handler, in order, before the
// termination handler runs: a child writes a 200 kB burst, then a last line, then _exits at
// once, a thousand times over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child_support.h"

namespace wendlow {
namespace {

using namespace testing;

constexpr std::size_t kBurstBytes = 200000;

int stressRounds() {
    const char* chosen = std::getenv("WENDLOW_TEST_STRESS_ROUNDS");
    int rounds = chosen != nullptr ? std::atoi(chosen) : 0;
    return rounds > 0 ? rounds : 1000;
}

TEST(OutputOrder, BurstThenLastLineThenExitArriveWholeBeforeTheEnd) {
    const int rounds = stressRounds();
    const std::string lastLine = "last line\n";
    int early = 0;
    std::string firstFailure;
    for (int round = 0; round < rounds; ++round) {
        auto child = prepareChild({WENDLOW_BURST_CHILD, std::to_string(kBurstBytes)});
        auto record = child.record;
        auto outputAtEnd = std::make_shared<std::string>();
        auto ended = std::make_shared<bool>(false);
        child.process->setTerminationHandler([record, outputAtEnd, ended] {
            *outputAtEnd = record->output;
            *ended = true;
        });
        ASSERT_EQ(child.process->launch(), std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([ended] { return *ended; })) << "round " << round;
        bool whole = outputAtEnd->size() == kBurstBytes + lastLine.size() &&
                     outputAtEnd->compare(kBurstBytes, lastLine.size(), lastLine) == 0;
        if (!whole) {
            ++early;
            if (firstFailure.empty()) {
                firstFailure = "round " + std::to_string(round) + ": " + std::to_string(outputAtEnd->size()) +
                               " bytes had arrived at the end";
            }
        }
        // The rest of the output, if any, and the end of file.
        ASSERT_TRUE(runMainLoopUntil([&child] { return child.handlerAlive.expired(); })) << "round " << round;
        EXPECT_EQ(record->output.size(), kBurstBytes + lastLine.size()) << "round " << round;
    }
    EXPECT_EQ(early, 0) << "the end came before the last line in " << early << " of " << rounds
                        << " rounds; first: " << firstFailure;
}

}  // namespace
}  // namespace wendlow
