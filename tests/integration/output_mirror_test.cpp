// The server's output copied to the shell's standard error as it is read: never blocking,
// dropping and counting what a full standard error cannot take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// A child's output, read in these chunks, and how the copy shows it.
struct MirrorCase {
    const char* name;
    std::vector<std::string> chunks;
    std::string shown;
};

// What a mirror (with this prefix and secret) shows of the chunks once the reading has stopped.
std::string shownOf(const std::vector<std::string>& chunks, const std::string& prefix = {},
                    const std::string& secret = {}) {
    Pipe target = makePipe();
    {
        OutputMirror copy(target.write.get(), prefix);
        if (!secret.empty()) copy.setSecret(secret);
        for (const std::string& chunk : chunks) mirror(copy, chunk);
        copy.finish();
    }
    return readAvailable(target.read.get());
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
    const std::vector<MirrorCase> cases = {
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
    for (const MirrorCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(shownOf(each.chunks, "tallowby: "), each.shown);
    }
}

// Only well-formed UTF-8 is shown as it is: each byte sequence that is not (a raw 8-bit C1
// byte, an overlong form, a surrogate, a code point above U+10FFFF, a sequence cut short by a
// line feed or by the end of the output) shows as U+FFFD, one for each longest start of a
// sequence that cannot be completed; a sequence split between two reads is shown whole.
TEST(OutputMirror, ShowsOnlyWellFormedUtf8) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<MirrorCase> cases = {
        {"raw 8-bit CSI and OSC",
         {"a\x9b"
          "2J\x9d"
          "0;t\x9c"
          "b\n"},
         "a" + r + "2J" + r + "0;t" + r + "b\n"},
        {"other stray bytes", {"\x80\xbf\xfe\xff\n"}, r + r + r + r + "\n"},
        {"overlong slash and NUL", {"\xC0\xAF\xE0\x80\xAF\xC1\x80\n"}, r + r + r + r + r + r + r + "\n"},
        {"overlong ESC", {"\xC0\x9B[2J\n"}, r + r + "[2J\n"},
        {"surrogate", {"\xED\xA0\x80\n"}, r + r + r + "\n"},
        {"above U+10FFFF", {"\xF4\x90\x80\x80\n"}, r + r + r + r + "\n"},
        {"cut short by a line feed", {"\xE9\x9B\nx\n"}, r + "\nx\n"},
        {"cut short by the end", {"end \xF0\x9F\x8E"}, "end " + r},
        {"split between reads", {"\xE9", "\x9B", "\xA8 \xF0\x9F", "\x8E\xB5\n"}, "雨 🎵\n"},
        {"C1 as UTF-8, split", {"x\xC2", "\x85y\n"}, "x" + r + "y\n"},
        {"U+00A0 and beyond kept",
         {"\xC2\xA0\xE2\x80\xA8\xF4\x8F\xBF\xBF\n"},
         "\xC2\xA0\xE2\x80\xA8\xF4\x8F\xBF\xBF\n"},
    };
    for (const MirrorCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(shownOf(each.chunks), each.shown);
    }
}

// The startup token never shows, however the child's output is cut into reads; text that
// only begins like it shows once it is known not to be it.
TEST(OutputMirror, NeverShowsTheSecret) {
    const std::string token = "3acb489875d94ef98dde2f36caab4803";
    const std::vector<MirrorCase> cases = {
        {"in a line", {"probe token " + token + " ok\n"}, "probe token [startup token] ok\n"},
        {"twice", {token + token + "\n"}, "[startup token][startup token]\n"},
        {"split between reads",
         {"a " + token.substr(0, 5), token.substr(5, 20), token.substr(25) + "\n"},
         "a [startup token]\n"},
        {"at the end, split", {token.substr(0, 31), token.substr(31)}, "[startup token]"},
        {"only its start", {"x " + token.substr(0, 10), " y\n"}, "x " + token.substr(0, 10) + " y\n"},
        {"its start at the end", {"x " + token.substr(0, 10)}, "x " + token.substr(0, 10)},
    };
    for (const MirrorCase& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string shown = shownOf(each.chunks, {}, token);
        EXPECT_EQ(shown, each.shown);
        EXPECT_EQ(shown.find(token), std::string::npos);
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
