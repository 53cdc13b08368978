#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/process/UniqueFd.h"

namespace wendlow {

// Copies a child's output, as it is read, to a descriptor of the shell (its standard error,
// which a terminal shows), without ever blocking: what the descriptor cannot take at once is
// dropped and counted. After a drop, mirroring resumes at the start of the next line, with a
// line of its own that says how much was dropped. Nothing is stored; nothing is written to
// files of our own.
//
// What is copied is shown, never obeyed: each line is put behind `linePrefix`, and every
// control character but tab and line feed (C0, DEL, and C1 as UTF-8 encodes it) is replaced
// by U+FFFD, so that the child cannot move the cursor, retitle the terminal or write its
// clipboard with an escape sequence.
//
// The descriptor is reached through an open file of the mirror's own where it can be (a
// pipe or a terminal is opened again, non-blocking), so that the descriptor's own open file,
// which other processes share, keeps its flags. Main thread only.
class OutputMirror {
public:
    explicit OutputMirror(int fd, std::string linePrefix = {});
    ~OutputMirror();
    OutputMirror(const OutputMirror&) = delete;
    OutputMirror& operator=(const OutputMirror&) = delete;

    void write(const std::uint8_t* data, std::size_t size);

    // Says now, if it can, how much was dropped and not yet said (when the reading stops).
    void reportDropped();

    // The bytes of the copy (as shown, after replacements and prefixes) that were dropped.
    std::uint64_t droppedBytes() const { return dropped_; }

private:
    enum class Way { none, socket, ownFile, pollFirst, plain };

    // Writes what the descriptor takes at once; returns how much that was.
    std::size_t put(const std::uint8_t* data, std::size_t size);
    bool sayDropped();
    // The child's bytes as they are shown: prefixed lines, control characters replaced.
    std::string render(const std::uint8_t* data, std::size_t size);
    void copy(const std::uint8_t* data, std::size_t size);

    Way way_ = Way::none;
    int fd_ = -1;
    UniqueFd own_;
    bool dropping_ = false;  // the rest of a line is being dropped
    bool atLineStart_ = true;
    std::uint64_t dropped_ = 0;
    std::uint64_t unreported_ = 0;
    std::string linePrefix_;
    bool renderingLineStart_ = true;
    bool pendingC2_ = false;  // a 0xC2 byte that may begin an encoded C1 control
};

}  // namespace wendlow
