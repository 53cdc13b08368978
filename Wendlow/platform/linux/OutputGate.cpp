/*
 * Holds work back behind a byte count shared under one mutex. Handing work over signals an
 * eventfd, the reader responds through woken with what is unread, and delivered counts that down
 * until the work is due.
 */
#include "platform/linux/OutputGate.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace wendlow {

OutputGate::OutputGate() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void OutputGate::postAfterBufferedOutput(MainQueue& mainQueue, std::function<void()> work) {
    std::unique_lock lock(mutex_);
    if (!readerRunning_ || !wake_.valid()) {
        lock.unlock();
        mainQueue.post(std::move(work));
        return;
    }
    waiting_.push_back(std::move(work));
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_.get(), &one, sizeof one);
}

void OutputGate::readerStarted() {
    std::lock_guard lock(mutex_);
    readerRunning_ = true;
}

void OutputGate::woken(std::size_t unread, MainQueue& mainQueue) {
    std::uint64_t count = 0;
    // Reading resets the eventfd; otherwise the reader's poll would fire again at once.
    [[maybe_unused]] ssize_t drained = read(wake_.get(), &count, sizeof count);
    std::unique_lock lock(mutex_);
    owed_ = std::max(owed_, unread);
    postWaitingIfDue(mainQueue, lock);
}

void OutputGate::delivered(std::size_t count, MainQueue& mainQueue) {
    std::unique_lock lock(mutex_);
    // A chunk can include bytes written after the count was taken, so the debt stops at zero: 300
    // owed and 4096 delivered gives 0, not a wrapped value.
    owed_ = count >= owed_ ? 0 : owed_ - count;
    postWaitingIfDue(mainQueue, lock);
}

void OutputGate::readerEnded(MainQueue& mainQueue) {
    std::unique_lock lock(mutex_);
    readerRunning_ = false;
    owed_ = 0;
    postWaitingIfDue(mainQueue, lock);
}

void OutputGate::postWaitingIfDue(MainQueue& mainQueue, std::unique_lock<std::mutex>& lock) {
    if (owed_ != 0 || waiting_.empty()) return;
    // Taken out before unlocking, so no other thread can post the same work twice.
    auto due = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    for (auto& work : due) mainQueue.post(std::move(work));
    lock.lock();
}

}  // namespace wendlow
