#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FilePanel.h"

namespace wendlow {

class WebView;
class StartupOverlay;

// A width and a height, in the units of window sizes (logical pixels).
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The window manager's frame around a window (its title bar and borders): how far it reaches
// beyond each side of the window, in logical pixels.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    Size size() const { return {left + right, top + bottom}; }
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// The page zoom commands of the keyboard and the pointer (Ctrl with plus, minus and 0, Ctrl
// with the scroll wheel over the page).
enum class PageZoomCommand { ZoomIn, ZoomOut, ActualSize };

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // Asked when the close button or a close command is used; false keeps the window.
    virtual bool windowShouldClose() = 0;
    // The user asked to zoom the page. The window never passes these keys and scrolls on to
    // the page, whatever the delegate does with them.
    virtual void pageZoomRequested(PageZoomCommand command) = 0;
    // The size of the content area or whether the window is maximized changed (the user, the
    // window manager, or the window's first showing).
    virtual void windowDidChangeSize(Size content, bool maximized) = 0;
    // The window manager told the frame it puts around the window, or a new one. None is
    // told where there is no frame or the window manager does not say.
    virtual void windowFrameDidChange(FrameExtents frame) = 0;
};

class Window {
public:
    virtual ~Window() = default;
    // The smallest size of the window, its own bars included and the window manager's frame
    // not.
    virtual void setMinSize(int width, int height) = 0;
    // The size of the content area (below the window's own bars): before the window shows,
    // the size it opens with; once it shows, the window is resized to it.
    virtual void setContentSize(int width, int height) = 0;
    // The work area of the screen the window opens on (the monitor less the desktop's panels
    // and docks); nothing when the desktop does not say.
    virtual std::optional<Size> visibleScreenSize() const = 0;
    // The size of the window for a content area of `content`: with the window's own bars,
    // without the window manager's frame (told by WindowDelegate::windowFrameDidChange).
    virtual Size frameSizeForContentSize(Size content) const = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Maximizes the window; before it shows, it opens maximized (where the window manager
    // lets it).
    virtual void maximize() = 0;
    virtual void center() = 0;
    virtual void setDelegate(WindowDelegate* delegate) = 0;

    // The web view fills the content area; the overlay lies above it, covering it.
    virtual void setContent(std::shared_ptr<WebView> webView) = 0;
    virtual void addOverlay(std::shared_ptr<StartupOverlay> overlay) = 0;

    virtual void makeKeyAndOrderFront() = 0;
    virtual bool isKeyWindow() const = 0;
    // A window-modal panel of ours is up.
    virtual bool hasAttachedSheet() const = 0;
    virtual void makeFirstResponderNone() = 0;
    // The focused widget is a text-input client with an input-method composition in progress.
    virtual bool firstResponderHasMarkedText() const = 0;

    // Shows the panel window-modal on this window. The completion runs once on the main thread.
    virtual void beginSheet(const FilePanel& panel, PanelCompletion completion) = 0;
    // Takes down the panels still up, each answered as cancelled.
    virtual void cancelSheets() = 0;
};

}  // namespace wendlow
