#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "platform/GLibHandles.h"

namespace wendlow {

class GtkApp;

// Shows files in the user's file manager the way the desktop offers it, trying in turn:
//   1. org.freedesktop.FileManager1.ShowItems on the session bus (Nautilus, Nemo, Caja,
//      Dolphin, Thunar... own that name, and the bus starts one that is installed): every
//      path selected in its folder, with the startup id that lets the window come forward;
//   2. the desktop portal's OpenURI.OpenDirectory, given the first path as a file
//      descriptor: the folder that holds it, in whichever file manager the portal picks;
//   3. the default application for the first path's folder, launched by GIO (for a folder,
//      too, the folder that holds it, so that it is shown among its neighbours as above).
// Each step that fails (no such service, an error, no answer within kCallTimeoutMs) hands on
// to the next; shown is false when all have failed.
//
// Everything runs asynchronously on the main context, on the application's own bus
// connection (no bus: the default application alone). cancelReveals() cancels the calls
// under way; their replies are then dropped and no completion runs.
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
