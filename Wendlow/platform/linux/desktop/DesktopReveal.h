#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/FileManager.h"

namespace wendlow {

// One request to show items where they are, and what the desktop's services are told of
// the window that asks.
struct DesktopRevealRequest {
    std::vector<std::string> paths;  // absolute, not empty
    std::string startupId;           // lets the file manager's window come forward; "" for none
    std::string parentWindow;        // the portal's handle of our window, "x11:<xid>", or ""
    int callTimeoutMs = 10000;       // how long one D-Bus call may take
};

// Shows the items, trying in turn, each step that fails (no such service, an error, no
// answer within the time-out) handing on to the next:
//   1. org.freedesktop.FileManager1.ShowItems(every item's URI, the startup id);
//   2. org.freedesktop.portal.OpenURI.OpenDirectory(parent window, the first item as a
//      descriptor opened O_PATH, {"activation_token": startup id}): its folder;
//   3. the default application for the folder that holds the first item ("/" for "/"),
//      launched by GIO with GDK's launch context (GDK need not be open).
// Without `connection` only the last. Everything runs asynchronously on the thread-default
// main context; `completion` runs there once with whether something showed the items,
// unless `cancellable` is cancelled first: then the step under way stops and nothing
// follows, `completion` included.
void revealOnDesktop(GDBusConnection* connection, DesktopRevealRequest request, GCancellable* cancellable,
                     FileManager::RevealCompletion completion);

}  // namespace wendlow
