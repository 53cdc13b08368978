// The server's output copied to the shell's standard error as it is read: never blocking,
// dropping and counting what a full standard error cannot take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "child_support.h"
#include "platform/linux/process/OutputMirror.h"
#include "platform/linux/process/PosixProcesses.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {
namespace {

using namespace testing;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads what the pipe holds now, without waiting.
std::string readAvailable(int fd) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[65536];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
    fcntl(fd, F_SETFL, flags);
    return text;
}

// Fills the pipe to the last byte through an open file of our own, so that the writing end
// under test keeps blocking writes.
std::size_t fill(const Pipe& pipe) {
    UniqueFd own(open(("/proc/self/fd/" + std::to_string(pipe.write.get())).c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(own.valid());
    std::size_t filled = 0;
    std::string block(4096, 'f');
    for (std::size_t size = 4096; size > 0; size /= 2) {
        while (write(own.get(), block.data(), size) == static_cast<ssize_t>(size)) filled += size;
    }
    return filled;
}

void mirror(OutputMirror& mirror, const std::string& text) {
    mirror.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(OutputMirror, CopiesWhatItIsGivenAsItIs) {
    Pipe target = makePipe();
    OutputMirror copy(target.write.get());
    mirror(copy, "one line\nand half of ");
    mirror(copy, "another\n");
    EXPECT_EQ(readAvailable(target.read.get()), "one line\nand half of another\n");
    EXPECT_EQ(copy.droppedBytes(), 0U);
    // The descriptor's own open file is left as it was: blocking.
    EXPECT_EQ(fcntl(target.write.get(), F_GETFL) & O_NONBLOCK, 0);
}

// What the child writes is shown, never obeyed: every line behind the prefix, every control
// character but tab and line feed (C0, DEL, C1 encoded in UTF-8, also split between two
// reads) replaced by U+FFFD, other text as it is.
TEST(OutputMirror, PutsEachLineBehindItsPrefixAndShowsControlCharactersHarmlessly) {
    const std::string replaced = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"lines", {"one\ntw", "o\n", "\nthree"}, "tallowby: one\ntallowby: two\ntallowby: \ntallowby: three"},
        {"tab kept", {"a\tb\n"}, "tallowby: a\tb\n"},
        {"terminal title and bell", {"\x1b]0;title\x07x\n"}, "tallowby: " + replaced + "]0;title" + replaced + "x\n"},
        {"C0 and DEL",
         {std::string("\x00\r\x08\x7f", 4) + "\n"},
         "tallowby: " + replaced + replaced + replaced + replaced + "\n"},
        {"C1 in UTF-8",
         {"\xC2\x9B"
          "2J\n"},
         "tallowby: " + replaced + "2J\n"},
        {"C1 split between reads", {"x\xC2", "\x9Dy\n"}, "tallowby: x" + replaced + "y\n"},
        {"other text", {"Tallowby已启动：\xC2\xA0\xC2", "\xA9\n"}, "tallowby: Tallowby已启动：\xC2\xA0\xC2\xA9\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Pipe target = makePipe();
        OutputMirror copy(target.write.get(), "tallowby: ");
        for (const std::string& chunk : each.chunks) mirror(copy, chunk);
        EXPECT_EQ(readAvailable(target.read.get()), each.shown);
    }
}

TEST(OutputMirror, AFullTargetCostsTheLinesItCannotTakeAndSaysHowMany) {
    Pipe target = makePipe();
    std::size_t filled = fill(target);
    OutputMirror copy(target.write.get());

    mirror(copy, "dropped one\n");
    mirror(copy, "dropped two, and the start of ");
    EXPECT_EQ(copy.droppedBytes(), 42U);

    // Room again: the rest of the line that was cut is dropped too, then mirroring goes on
    // with a line that counts the loss.
    EXPECT_EQ(readAvailable(target.read.get()).size(), filled);
    mirror(copy, "a line\nkept\n");
    EXPECT_EQ(readAvailable(target.read.get()),
              "wendlow: 49 bytes of the server's output were dropped: standard error could not take them\nkept\n");
    EXPECT_EQ(copy.droppedBytes(), 49U);
}

TEST(OutputMirror, AReaderThatGoesAwayEndsTheMirrorNotTheShell) {
    Pipe target = makePipe();
    OutputMirror copy(target.write.get());
    target.read.reset();
    mirror(copy, "nobody reads this\n");
    mirror(copy, "nor this\n");
    EXPECT_EQ(copy.droppedBytes(), 27U);
}

// The whole way: a child's megabyte reaches its handler, whole and at once, although the
// mirror's target is a full pipe that nobody reads.
TEST(OutputMirror, AFullTargetNeverHoldsUpTheReadingOfThePipe) {
    Pipe target = makePipe();
    fill(target);
    auto copy = std::make_shared<OutputMirror>(target.write.get());
    PosixProcesses processes(testQueue(), PosixProcesses::Options{{}, copy});
    auto process = processes.makeProcess();
    auto pipe = processes.makePipe();
    process->setExecutable("/usr/bin/env");
    process->setArguments({"head", "-c", "1048576", "/dev/zero"});
    process->setEnvironment(plainEnvironment());
    process->setStandardOutput(pipe);
    auto received = std::make_shared<std::size_t>(0);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> handlerAlive = token;
    pipe->setReadabilityHandler([received, token](Bytes chunk) { *received += chunk.size(); });
    token.reset();
    ASSERT_EQ(process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return handlerAlive.expired(); }, 30.0));
    EXPECT_EQ(*received, 1048576U);
    EXPECT_EQ(copy->droppedBytes(), 3U * 1048576U) << "all of the copy, each NUL shown as U+FFFD in three bytes";
}

}  // namespace
}  // namespace wendlow
