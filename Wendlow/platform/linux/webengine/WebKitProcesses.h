#pragma once

#include <vector>

namespace wendlow {

// WebKit's web and network processes, which are children of the shell's. WebKit says nothing
// of their ids: they are found among the shell's children by their executable's name, and each
// is held by a pidfd from then on, so that what is later killed or awaited is that process and
// no other that took its id. Touches neither WebKit nor the display.
class WebKitProcesses {
public:
    WebKitProcesses() = default;
    WebKitProcesses(const WebKitProcesses&) = delete;
    WebKitProcesses& operator=(const WebKitProcesses&) = delete;
    ~WebKitProcesses();

    // Those running now (or ended and not yet reaped) join those held, once each.
    void findRunning();
    // SIGKILL to the web processes held, for an end that cannot go through WebKit (the
    // display is gone); the network process ends by itself once the shell's connections to it
    // close, as at every end of the shell.
    void killWebProcesses();
    // The pidfds held, handed over: the caller closes them.
    std::vector<int> take();
    bool empty() const { return web_.empty() && network_.empty(); }

private:
    std::vector<int> web_;
    std::vector<int> network_;
    std::vector<long> pids_;  // of those held, so that none is held twice
};

// Waits until the process of each pidfd has ended, at most `milliseconds`, with the main loop
// running (WebKit lets go of its network process from there once its contexts are gone), and
// closes them.
void awaitEnds(std::vector<int> pidfds, int milliseconds);

}  // namespace wendlow
