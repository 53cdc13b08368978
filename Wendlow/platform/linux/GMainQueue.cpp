#include "platform/linux/GMainQueue.h"

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

namespace wendlow {
namespace {

// Items run per dispatch before other sources of the context get their turn.
constexpr int kItemsPerDispatch = 64;

struct WorkQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
};

struct QueueSource {
    GSource source;
    WorkQueue* queue;
};

WorkQueue& queueOf(GSource* source) { return *reinterpret_cast<QueueSource*>(source)->queue; }

// Takes the oldest item and leaves the source ready exactly when more items wait. Doing both
// under the queue's lock means a concurrent post can never be left without a wake-up.
bool takeNext(GSource* source, std::function<void()>& work) {
    WorkQueue& queue = queueOf(source);
    std::lock_guard lock(queue.mutex);
    if (queue.items.empty()) {
        g_source_set_ready_time(source, -1);
        return false;
    }
    work = std::move(queue.items.front());
    queue.items.pop_front();
    g_source_set_ready_time(source, queue.items.empty() ? -1 : 0);
    return true;
}

gboolean dispatchQueue(GSource* source, GSourceFunc, gpointer) {
    for (int i = 0; i < kItemsPerDispatch && !g_source_is_destroyed(source); ++i) {
        std::function<void()> work;
        if (!takeNext(source, work)) break;
        // The source stays ready while items wait, so a nested main loop started by this
        // item dispatches the rest (the source may recurse).
        work();
    }
    return G_SOURCE_CONTINUE;
}

void finalizeQueue(GSource* source) { delete reinterpret_cast<QueueSource*>(source)->queue; }

GSourceFuncs queueSourceFuncs = {
    nullptr,  // prepare: readiness comes from the ready time alone
    nullptr,  // check
    dispatchQueue, finalizeQueue, nullptr, nullptr,
};

gboolean runTimer(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteTimerWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

guint toTimeoutMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    double milliseconds = std::ceil(seconds * 1000.0);
    if (milliseconds >= static_cast<double>(std::numeric_limits<guint>::max())) {
        return std::numeric_limits<guint>::max();
    }
    return static_cast<guint>(milliseconds);
}

}  // namespace

GMainQueue::GMainQueue() : source_(adoptGLib(g_source_new(&queueSourceFuncs, sizeof(QueueSource)))) {
    reinterpret_cast<QueueSource*>(source_.get())->queue = new WorkQueue;
    g_source_set_name(source_.get(), "wendlow main queue");
    g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(source_.get(), TRUE);
    g_source_set_ready_time(source_.get(), -1);
    g_source_attach(source_.get(), nullptr);
}

GMainQueue::~GMainQueue() { g_source_destroy(source_.get()); }

void GMainQueue::post(std::function<void()> work) {
    WorkQueue& queue = queueOf(source_.get());
    std::lock_guard lock(queue.mutex);
    queue.items.push_back(std::move(work));
    g_source_set_ready_time(source_.get(), 0);
}

void GMainQueue::after(double seconds, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, toTimeoutMilliseconds(seconds), runTimer,
                       new std::function<void()>(std::move(work)), deleteTimerWork);
}

}  // namespace wendlow
