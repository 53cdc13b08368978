#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/linux/UniqueFd.h"

namespace wendlow {

// Lets work wait for the output a process wrote before it ended: work handed over here is
// posted to the main queue only after every byte that was in the pipe at that moment has
// been delivered. So the end of a server comes after the lines it printed last.
class OutputGate {
public:
    OutputGate();

    // Any thread. Posted at once when no reader runs.
    void postAfterBufferedOutput(MainQueue& mainQueue, std::function<void()> work);

    // For the reader thread.
    int wakeDescriptor() const { return wake_.get(); }
    void readerStarted();
    // Called when the wake descriptor fires, with the bytes now waiting in the pipe.
    void woken(std::size_t unread, MainQueue& mainQueue);
    // Called after each chunk read has been posted.
    void delivered(std::size_t count, MainQueue& mainQueue);
    // The reader ends: whatever waits is posted.
    void readerEnded(MainQueue& mainQueue);

private:
    void postWaitingIfDue(MainQueue& mainQueue, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    UniqueFd wake_;
    bool readerRunning_ = false;
    std::size_t owed_ = 0;  // bytes to deliver before the waiting work may go
    std::vector<std::function<void()>> waiting_;
};

}  // namespace wendlow
