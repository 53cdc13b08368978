#include "platform/linux/process/PipeOutput.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/linux/process/OutputMirror.h"

namespace wendlow {
namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
// Output that trickles in (lines as they are printed) is read as soon as it arrives. A pipe
// that a read of the whole buffer did not empty is flooding: it is read at idle priority
// then, after input, redraws and every other source, so that the window keeps answering.
constexpr int kTricklePriority = G_PRIORITY_DEFAULT;
constexpr int kFloodPriority = G_PRIORITY_DEFAULT_IDLE;

// Keeps a descriptor off 0, 1 and 2, which the child uses for its standard streams.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

// One attachment of a handler: shared by the pipe and its main-loop source. `handler` is
// empty once detached or at end of file, and `source` is 0 then.
struct PipeOutput::Reader {
    std::shared_ptr<UniqueFd> readEnd;
    std::shared_ptr<OutputMirror> mirror;
    std::shared_ptr<std::function<void(Bytes)>> handler;
    guint source = 0;
};

namespace {

using Reader = PipeOutput::Reader;

// At end of file, or detached: the mirror shows what it held back and says what it had to
// drop, if it has not yet.
void stopReading(Reader& reader) {
    if (reader.source != 0) g_source_remove(std::exchange(reader.source, 0U));
    reader.handler.reset();
    if (reader.mirror) reader.mirror->finish();
}

enum class ReadOutcome { chunk, nothingNow, ended };

// One non-blocking read of at most `limit` bytes, mirrored and delivered. End of file (or
// an error of the pipe) stops the reading; no empty chunk is delivered.
ReadOutcome readOnce(const std::shared_ptr<Reader>& reader, std::size_t limit, std::size_t& count) {
    Bytes chunk(std::min(limit, kReadBufferSize));
    ssize_t read = 0;
    do {
        read = ::read(reader->readEnd->get(), chunk.data(), chunk.size());
    } while (read < 0 && errno == EINTR);
    if (read < 0 && errno == EAGAIN) return ReadOutcome::nothingNow;
    if (read <= 0) {
        stopReading(*reader);
        return ReadOutcome::ended;
    }
    count = static_cast<std::size_t>(read);
    chunk.resize(count);
    if (reader->mirror) reader->mirror->write(chunk.data(), chunk.size());
    // A copy of the pointer keeps the handler alive should it detach itself.
    if (auto handler = reader->handler) (*handler)(std::move(chunk));
    return ReadOutcome::chunk;
}

gboolean onReadable(gint, GIOCondition, gpointer data) {
    std::shared_ptr<Reader> reader = *static_cast<std::shared_ptr<Reader>*>(data);
    std::size_t count = 0;
    ReadOutcome outcome = readOnce(reader, kReadBufferSize, count);
    if (reader->source == 0) return G_SOURCE_REMOVE;
    if (outcome == ReadOutcome::chunk) {
        GSource* source = g_main_context_find_source_by_id(nullptr, reader->source);
        int priority = count == kReadBufferSize ? kFloodPriority : kTricklePriority;
        if (source != nullptr && g_source_get_priority(source) != priority) g_source_set_priority(source, priority);
    }
    return G_SOURCE_CONTINUE;
}

void releaseReader(gpointer data) { delete static_cast<std::shared_ptr<Reader>*>(data); }

}  // namespace

void PipeOutput::keepOutOfCopies(const std::string& secret) {
    if (mirror_) mirror_->setSecret(secret);
}

PipeOutput::PipeOutput(std::shared_ptr<OutputMirror> mirror) : mirror_(std::move(mirror)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        creationError_ = std::string("pipe: ") + g_strerror(errno);
        return;
    }
    readEnd_ = std::make_shared<UniqueFd>(aboveStandardStreams(fds[0]));
    writeEnd_.reset(aboveStandardStreams(fds[1]));
    // Only our end is non-blocking: the two ends are separate open files.
    if (!readEnd_->valid() || !writeEnd_.valid() ||
        fcntl(readEnd_->get(), F_SETFL, fcntl(readEnd_->get(), F_GETFL) | O_NONBLOCK) != 0) {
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
    reader->mirror = mirror_;
    reader->handler = std::make_shared<std::function<void(Bytes)>>(std::move(onChunk));
    reader->source = g_unix_fd_add_full(kTricklePriority, readEnd_->get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                        onReadable, new std::shared_ptr<Reader>(reader), releaseReader);
    reader_ = std::move(reader);
}

void PipeOutput::clearReadabilityHandler() {
    if (!reader_) return;
    stopReading(*reader_);
    reader_.reset();
}

void PipeOutput::drainWrittenOutput() {
    std::shared_ptr<Reader> reader = reader_;
    if (!reader || !reader->handler) return;
    int pending = 0;
    if (ioctl(reader->readEnd->get(), FIONREAD, &pending) != 0 || pending <= 0) return;
    auto owed = static_cast<std::size_t>(pending);
    while (owed > 0 && reader->handler) {
        std::size_t count = 0;
        if (readOnce(reader, owed, count) != ReadOutcome::chunk) break;
        owed -= std::min(count, owed);
    }
}

}  // namespace wendlow
