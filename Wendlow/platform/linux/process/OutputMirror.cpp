#include "platform/linux/process/OutputMirror.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace wendlow {

OutputMirror::OutputMirror(int fd, std::string linePrefix) : fd_(fd), linePrefix_(std::move(linePrefix)) {
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) return;
    if (S_ISSOCK(status.st_mode)) {
        way_ = Way::socket;  // the journal's stream: send() can be told not to wait
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        own_.reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        way_ = own_.valid() ? Way::ownFile : Way::pollFirst;
    } else {
        way_ = Way::plain;  // a regular file or the like: writes do not wait for a reader
    }
    // A reader of the pipe that goes away must not end the shell: the write fails instead.
    // (GLib's sockets ignore the signal in the same way, process-wide.)
    if (way_ == Way::ownFile || way_ == Way::pollFirst) {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    }
}

OutputMirror::~OutputMirror() { reportDropped(); }

std::size_t OutputMirror::put(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ssize_t written = -1;
    switch (way_) {
    case Way::none: return 0;
    case Way::socket:
        do written = send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (written < 0 && errno == EINTR);
        break;
    case Way::ownFile:
        do written = ::write(own_.get(), data, size);
        while (written < 0 && errno == EINTR);
        break;
    case Way::pollFirst: {
        // Without an open file of our own: only as much as a pipe takes whole once it
        // reports room for it.
        pollfd room{fd_, POLLOUT, 0};
        if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return 0;
        do written = ::write(fd_, data, std::min<std::size_t>(size, PIPE_BUF));
        while (written < 0 && errno == EINTR);
        break;
    }
    case Way::plain:
        do written = ::write(fd_, data, size);
        while (written < 0 && errno == EINTR);
        break;
    }
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) way_ = Way::none;  // gone for good (EPIPE, EBADF)
        return 0;
    }
    return static_cast<std::size_t>(written);
}

bool OutputMirror::sayDropped() {
    std::string note = atLineStart_ ? "" : "\n";
    note += "wendlow: " + std::to_string(unreported_) +
            " bytes of the server's output were dropped: standard error could not take them\n";
    // Short enough for a pipe to take whole or not at all.
    if (put(reinterpret_cast<const std::uint8_t*>(note.data()), note.size()) != note.size()) return false;
    unreported_ = 0;
    atLineStart_ = true;
    return true;
}

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isShownAsItIs(std::uint8_t byte) { return byte == '\t' || (byte >= 0x20 && byte != 0x7f); }

}  // namespace

std::string OutputMirror::render(const std::uint8_t* data, std::size_t size) {
    std::string shown;
    shown.reserve(size + linePrefix_.size() + 16);
    auto startLine = [&] {
        if (!renderingLineStart_) return;
        shown += linePrefix_;
        renderingLineStart_ = false;
    };
    for (std::size_t index = 0; index < size; ++index) {
        std::uint8_t byte = data[index];
        if (pendingC2_) {
            pendingC2_ = false;
            startLine();
            if (byte >= 0x80 && byte <= 0x9f) {
                shown += kReplacement;  // U+0080 to U+009F, the C1 controls
                continue;
            }
            shown += '\xC2';
        }
        if (byte == 0xC2) {
            pendingC2_ = true;
            continue;
        }
        if (byte == '\n') {
            startLine();
            shown += '\n';
            renderingLineStart_ = true;
            continue;
        }
        startLine();
        if (isShownAsItIs(byte)) shown += static_cast<char>(byte);
        else shown += kReplacement;
    }
    return shown;
}

void OutputMirror::write(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::string shown = render(data, size);
    copy(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
}

void OutputMirror::copy(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    if (way_ == Way::none) {
        dropped_ += size;
        return;
    }
    if (dropping_) {
        // Dropped lines go whole: mirroring resumes after the next line feed.
        const void* lineFeed = std::memchr(data, '\n', size);
        if (lineFeed == nullptr) {
            dropped_ += size;
            unreported_ += size;
            return;
        }
        std::size_t skipped = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lineFeed) - data) + 1;
        dropped_ += skipped;
        unreported_ += skipped;
        data += skipped;
        size -= skipped;
        if (!sayDropped()) {
            dropped_ += size;
            unreported_ += size;
            return;
        }
        dropping_ = false;
        if (size == 0) return;
    }
    std::size_t written = put(data, size);
    if (written > 0) atLineStart_ = data[written - 1] == '\n';
    if (written < size) {
        dropped_ += size - written;
        unreported_ += size - written;
        dropping_ = true;
    }
}

void OutputMirror::reportDropped() {
    if (unreported_ > 0 && way_ != Way::none) sayDropped();
}

}  // namespace wendlow
