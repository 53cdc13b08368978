#include "platform/linux/process/OutputMirror.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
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

OutputMirror::~OutputMirror() { finish(); }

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
// What is shown where the child printed the secret.
constexpr const char* kSecretShown = "[startup token]";

// The length of the well-formed UTF-8 sequence (RFC 3629) at the start of `bytes`: 1 to 4;
// 0 when `bytes` ends before a sequence that can still be well-formed is complete; -n when
// its first n bytes are the longest start of a sequence that cannot be (n at least 1), and
// stand for one U+FFFD: no overlong form, no surrogate, nothing above U+10FFFF.
int sequenceLength(std::string_view bytes) {
    const auto first = static_cast<std::uint8_t>(bytes[0]);
    if (first < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) length = 2;
    else if (first >= 0xE0 && first <= 0xEF) length = 3;
    else if (first >= 0xF0 && first <= 0xF4) length = 4;
    else return -1;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
    for (int index = 1; index < length; ++index) {
        if (std::size_t(index) >= bytes.size()) return 0;
        const auto next = static_cast<std::uint8_t>(bytes[std::size_t(index)]);
        const std::uint8_t from = index == 1 ? low : 0x80, to = index == 1 ? high : 0xBF;
        if (next < from || next > to) return -index;
    }
    return length;
}

// Shown as it is: tab, and every character that is not a control (C0, DEL, C1).
bool isShownAsItIs(std::string_view sequence) {
    const auto first = static_cast<std::uint8_t>(sequence[0]);
    if (sequence.size() == 1) return first == '\t' || (first >= 0x20 && first != 0x7f);
    return !(first == 0xC2 && static_cast<std::uint8_t>(sequence[1]) <= 0x9F);  // U+0080 to U+009F
}

}  // namespace

void OutputMirror::setSecret(std::string secret) { secret_ = std::move(secret); }

std::string OutputMirror::render(const std::uint8_t* data, std::size_t size, bool atEnd) {
    std::string bytes = std::exchange(incomplete_, std::string());
    bytes.append(reinterpret_cast<const char*>(data), size);
    std::string shown;
    shown.reserve(bytes.size() + linePrefix_.size() + 16);
    auto startLine = [&] {
        if (!renderingLineStart_) return;
        shown += linePrefix_;
        renderingLineStart_ = false;
    };
    std::string_view rest = bytes;
    while (!rest.empty()) {
        if (rest[0] == '\n') {
            startLine();
            shown += '\n';
            renderingLineStart_ = true;
            rest.remove_prefix(1);
            continue;
        }
        int length = sequenceLength(rest);
        if (length == 0 && !atEnd) {
            incomplete_ = std::string(rest);  // the rest of it comes with the next read
            break;
        }
        startLine();
        if (length <= 0) {
            shown += kReplacement;
            rest.remove_prefix(length == 0 ? rest.size() : std::size_t(-length));
            continue;
        }
        std::string_view sequence = rest.substr(0, std::size_t(length));
        if (isShownAsItIs(sequence)) shown += sequence;
        else shown += kReplacement;
        rest.remove_prefix(std::size_t(length));
    }
    return shown;
}

// Every whole occurrence of the secret is replaced; an end that may be the start of one is
// held back until the next read (a line feed ends it: the secret holds none).
std::string OutputMirror::withoutSecret(std::string shown, bool atEnd) {
    if (secret_.empty()) return shown;
    std::string text = std::exchange(heldBack_, std::string()) + shown;
    for (std::size_t at = text.find(secret_); at != std::string::npos; at = text.find(secret_, at)) {
        text.replace(at, secret_.size(), kSecretShown);
        at += std::strlen(kSecretShown);
    }
    if (atEnd) return text;
    for (std::size_t keep = std::min(text.size(), secret_.size() - 1); keep > 0; --keep) {
        if (text.compare(text.size() - keep, keep, secret_, 0, keep) == 0) {
            heldBack_ = text.substr(text.size() - keep);
            text.resize(text.size() - keep);
            break;
        }
    }
    return text;
}

void OutputMirror::write(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::string shown = withoutSecret(render(data, size, false), false);
    copy(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
}

void OutputMirror::finish() {
    std::string shown = withoutSecret(render(nullptr, 0, true), true);
    copy(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
    reportDropped();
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
