#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "platform/GLibHandles.h"

namespace wendlow {

class GtkApp;

// The file manager of the desktop the application runs on (DesktopReveal.h says what it
// tries, in turn): on the application's own bus connection (no bus: the default application
// alone), with the startup id of the user's last input and the active window as the
// portal's parent. cancelReveals() cancels every reveal under way; their replies are then
// dropped and no completion runs.
class DesktopFileManager final : public FileManager {
public:
    explicit DesktopFileManager(GtkApp& application);
    ~DesktopFileManager() override;
    DesktopFileManager(const DesktopFileManager&) = delete;
    DesktopFileManager& operator=(const DesktopFileManager&) = delete;

    void reveal(const std::vector<std::string>& paths, RevealCompletion completion) override;
    void cancelReveals() override;

    // How long one D-Bus call may take: long enough for a file manager the bus has to start.
    static constexpr int kCallTimeoutMs = 10000;

private:
    GtkApp& application_;
    GObjectPtr<GCancellable> cancellable_;  // shared by the reveals under way
};

// The startup id a window of another program shows itself with so that the window manager
// lets it come forward: on X11 "<program>-<pid>-<host>-<n>_TIME<time>", with the time of
// the user's last input to us; empty elsewhere.
std::string revealStartupId();

}  // namespace wendlow
