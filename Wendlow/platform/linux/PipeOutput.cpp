#include "platform/linux/PipeOutput.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace wendlow {
namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;

// Keeps a descriptor off 0, 1 and 2, which the child uses for its standard streams.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

// One attachment of a handler. Shared by the pipe, the reader thread and every chunk in
// the main queue; `handler` is touched on the main thread only and is empty once detached.
struct PipeOutput::Reader {
    std::shared_ptr<UniqueFd> readEnd;
    std::shared_ptr<OutputGate> gate;
    UniqueFd stop;  // eventfd that wakes the reader when the handler is detached
    std::shared_ptr<std::function<void(Bytes)>> handler;
};

namespace {

void deliver(const std::shared_ptr<PipeOutput::Reader>& reader, Bytes chunk) {
    // A copy of the pointer keeps the handler alive should it detach itself.
    if (auto handler = reader->handler) (*handler)(std::move(chunk));
}

void readUntilEnd(std::shared_ptr<PipeOutput::Reader> reader, MainQueue& mainQueue) {
    std::vector<std::uint8_t> buffer(kReadBufferSize);
    OutputGate& gate = *reader->gate;
    pollfd fds[3] = {{reader->readEnd->get(), POLLIN, 0}, {gate.wakeDescriptor(), POLLIN, 0},
                     {reader->stop.get(), POLLIN, 0}};
    // Without its wake-up descriptor a detached reader still ends, at end of file.
    nfds_t watched = reader->stop.valid() ? 3 : 2;
    while (true) {
        if (poll(fds, watched, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched == 3 && fds[2].revents != 0) break;  // detached: nothing more to deliver
        if (fds[1].revents != 0) {
            int unread = 0;
            if (ioctl(reader->readEnd->get(), FIONREAD, &unread) != 0) unread = 0;
            gate.woken(static_cast<std::size_t>(std::max(unread, 0)), mainQueue);
        }
        if (fds[0].revents == 0) continue;
        ssize_t count = read(reader->readEnd->get(), buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            // End of file: the handler is removed; no empty chunk is delivered.
            mainQueue.post([reader] { reader->handler.reset(); });
            break;
        }
        Bytes chunk(buffer.begin(), buffer.begin() + count);
        mainQueue.post([reader, chunk = std::move(chunk)]() mutable { deliver(reader, std::move(chunk)); });
        gate.delivered(static_cast<std::size_t>(count), mainQueue);
    }
    gate.readerEnded(mainQueue);
}

}  // namespace

PipeOutput::PipeOutput(MainQueue& mainQueue) : mainQueue_(mainQueue), gate_(std::make_shared<OutputGate>()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        creationError_ = std::string("pipe: ") + g_strerror(errno);
        return;
    }
    readEnd_ = std::make_shared<UniqueFd>(aboveStandardStreams(fds[0]));
    writeEnd_.reset(aboveStandardStreams(fds[1]));
    if (!readEnd_->valid() || !writeEnd_.valid()) {
        creationError_ = std::string("pipe: ") + g_strerror(errno);
        readEnd_.reset();
        writeEnd_.reset();
    }
}

PipeOutput::~PipeOutput() { clearReadabilityHandler(); }

void PipeOutput::setReadabilityHandler(std::function<void(Bytes)> onChunk) {
    clearReadabilityHandler();
    if (!readEnd_) return;
    auto reader = std::make_shared<Reader>();
    reader->readEnd = readEnd_;
    reader->gate = gate_;
    gate_->readerStarted();
    reader->stop.reset(eventfd(0, EFD_CLOEXEC));
    reader->handler = std::make_shared<std::function<void(Bytes)>>(std::move(onChunk));
    reader_ = reader;
    readerThread_ = std::thread(readUntilEnd, std::move(reader), std::ref(mainQueue_));
}

void PipeOutput::clearReadabilityHandler() {
    if (!reader_) return;
    reader_->handler.reset();
    if (reader_->stop.valid()) {
        std::uint64_t one = 1;
        // Only a full counter can fail, and a full counter wakes the reader already.
        [[maybe_unused]] ssize_t written = write(reader_->stop.get(), &one, sizeof one);
        readerThread_.join();
    } else {
        // Without a way to wake it, the reader ends at end of file, delivering nothing more.
        readerThread_.detach();
    }
    reader_.reset();
}

}  // namespace wendlow
