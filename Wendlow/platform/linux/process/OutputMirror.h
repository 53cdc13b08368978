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
// What is copied is shown, never obeyed: each line is put behind `linePrefix`; every byte
// sequence that is not well-formed UTF-8 (a stray byte, an overlong form, a surrogate, one
// cut short) and every control character but tab and line feed (C0, DEL, C1) is replaced by
// U+FFFD, so that the child cannot move the cursor, retitle the terminal or write its
// clipboard with an escape sequence, not even to a terminal that reads 8-bit controls. The
// secret (the startup token), should the child print it, is shown as "[startup token]".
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
    // Text never to be copied as it is; its occurrences are shown as "[startup token]".
    void setSecret(std::string secret);

    // The reading has stopped: shows what was held back (a sequence cut short, as U+FFFD)
    // and says, if it can, how much was dropped and not yet said.
    void finish();
    // Says now, if it can, how much was dropped and not yet said.
    void reportDropped();

    // The bytes of the copy (as shown, after replacements and prefixes) that were dropped.
    std::uint64_t droppedBytes() const { return dropped_; }

private:
    enum class Way { none, socket, ownFile, pollFirst, plain };

    // Writes what the descriptor takes at once; returns how much that was.
    std::size_t put(const std::uint8_t* data, std::size_t size);
    bool sayDropped();
    // The child's bytes as they are shown: prefixed lines, what is not UTF-8 and control
    // characters replaced; a sequence not yet whole waits for the next read, unless `atEnd`.
    std::string render(const std::uint8_t* data, std::size_t size, bool atEnd);
    std::string withoutSecret(std::string shown, bool atEnd);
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
    std::string incomplete_;  // the start of a UTF-8 sequence that the next read may complete
    std::string secret_;
    std::string heldBack_;  // shown text that may be the start of the secret
};

}  // namespace wendlow
