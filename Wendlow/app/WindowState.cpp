// The window as the user left it: its size and whether it was maximized, kept in the state
// file when they change and at the end, and restored at the next start through the fit to
// the screen's work area. The position is the window manager's.
#include "app/WindowState.h"
#include "app/WendlowApp.h"

namespace wendlow {
namespace {

constexpr const char* kWindowGroup = "Window";
constexpr const char* kWidthKey = "Width";
constexpr const char* kHeightKey = "Height";
constexpr const char* kMaximizedKey = "Maximized";
// A resize by the pointer changes the size many times a second: the last one counts.
constexpr double kSaveDelaySeconds = 0.5;

}  // namespace

KeptWindow WendlowApp::keptWindow() const {
    KeptWindow kept;
    auto width = platform.state.value(kWindowGroup, kWidthKey);
    auto height = platform.state.value(kWindowGroup, kHeightKey);
    if (width && height) kept.content = parseKeptSize(*width, *height);
    auto maximized = platform.state.value(kWindowGroup, kMaximizedKey);
    kept.maximized = maximized && *maximized == "true";
    return kept;
}

void WendlowApp::windowDidChangeSize(Size content, bool maximized) {
    // A maximized window's size is the screen's: the size to come back to is the one before.
    if (!maximized) windowContent = content;
    windowMaximized = maximized;
    const unsigned change = ++windowChanges;
    platform.mainQueue.after(kSaveDelaySeconds, [weak = weak_from_this(), change] {
        auto self = weak.lock();
        if (self && self->windowChanges == change) self->keepWindowState();
    });
}

// Written only where it differs from what is kept.
void WendlowApp::keepWindowState() {
    KeptWindow kept = keptWindow();
    if (windowContent && kept.content != windowContent) {
        platform.state.setValue(kWindowGroup, kWidthKey, std::to_string(windowContent->width));
        platform.state.setValue(kWindowGroup, kHeightKey, std::to_string(windowContent->height));
    }
    if (windowChanges > 0 && kept.maximized != windowMaximized)
        platform.state.setValue(kWindowGroup, kMaximizedKey, windowMaximized ? "true" : "false");
}

}  // namespace wendlow
