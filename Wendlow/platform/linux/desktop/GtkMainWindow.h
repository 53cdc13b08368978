#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <set>

#include "platform/GLibHandles.h"
#include "platform/Window.h"
#include "platform/linux/desktop/GtkFilePanel.h"
#include "platform/linux/desktop/GtkMainWindowHost.h"

namespace wendlow {

class GtkMainMenu;
class GtkStartupOverlay;

// The main window: a GtkWindow holding, from top to bottom, the application's menu bar and
// the content area, a GtkOverlay whose main child is the web view and whose overlay child is
// the startup overlay, so the overlay covers the web view at every size.
//   - The content area (below the menu bar) opens at the size asked for; the window's height
//     adds the menu bar's. The title bar is the window manager's and counts for neither.
//   - setMinSize limits the window (menu bar and content) with GDK_HINT_MIN_SIZE; the window
//     manager's frame comes on top. setContentSize once the window shows resizes it.
//   - The screen's work area is that of the monitor GTK centres a new window on (the middle
//     one of the display's monitors) until the window shows, then that of the monitor it is
//     on, in logical pixels (a 2x scale halves it).
//   - The window manager's frame is told to the delegate when the window manager sets or
//     changes it (_NET_FRAME_EXTENTS on X11, asked for before the window is mapped); where
//     there is none (no window manager, Wayland), nothing is told.
//   - Ctrl with plus (also "=" and the keypad's plus), minus (and the keypad's) and 0 (and the
//     keypad's), and Ctrl with the scroll wheel over the page, are the page's zoom commands:
//     they go to the delegate and never on to the page (neither the press nor the release),
//     whatever the delegate does.
//   - Closing asks the delegate; an answer of false keeps the window open.
//   - The content area's size and the maximized state are told to the delegate whenever
//     either changes.
//   - File panels run as GtkFileChooserNative dialogs, transient for this window, as sheets:
//     while one is up the content area (page and overlay) takes no input, and the menu bar,
//     its quit accelerator (also inside the chooser) and the close button still work. They
//     hold no grab, which would swallow every way of quitting.
//   - Nothing has the keyboard focus when the window first shows: a key pressed while the
//     application starts reaches no button. Tab still moves the focus in.
class GtkMainWindow final : public Window {
public:
    GtkMainWindow(GtkMainWindowHost& app, int contentWidth, int contentHeight);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    void setMinSize(int width, int height) override;
    void setContentSize(int width, int height) override;
    std::optional<Size> visibleScreenSize() const override;
    Size frameSizeForContentSize(Size content) const override;
    void setTitle(const std::string& title) override;
    void maximize() override;
    void center() override;
    void setDelegate(WindowDelegate* delegate) override;
    void setContent(std::shared_ptr<WebView> webView) override;
    void addOverlay(std::shared_ptr<StartupOverlay> overlay) override;
    void makeKeyAndOrderFront() override;
    bool isKeyWindow() const override;
    bool hasAttachedSheet() const override;
    void makeFirstResponderNone() override;
    bool firstResponderHasMarkedText() const override;
    void beginSheet(const FilePanel& panel, PanelCompletion completion) override;
    void cancelSheets() override;

    // For the application: packs the menu bar at the top and takes over its accelerators.
    void installMainMenu(const GtkMainMenu& menu);
    void removeMainMenu();
    void present();
    // A dialog of this process, transient for this window, gets the quit accelerator too.
    void lendQuitAccelerator(GtkWindow* dialog);
    // Nothing once the window has been destroyed.
    GtkWindow* gtkWindow() const;
    GtkWidget* contentArea() const { return content_.get(); }

private:
    void applyDefaultSize();
    void blockContentWhileSheets();
    void lendQuitAcceleratorToNewDialogs();
    int menuBarHeight() const;
    static gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* event, GtkMainWindow* self);
    static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, GtkMainWindow* self);
    static gboolean onKeyRelease(GtkWidget* widget, GdkEventKey* event, GtkMainWindow* self);
    static gboolean onPageScroll(GtkWidget* widget, GdkEventScroll* event, GtkMainWindow* self);
    static void onWebViewDestroyed(GtkWidget* widget, GtkMainWindow* self);
    static void onDestroy(GtkWidget* widget, GtkMainWindow* self);
    static gboolean onMapped(GtkWidget* widget, GdkEvent* event, GtkMainWindow* self);
    static void onContentAllocated(GtkWidget* widget, GdkRectangle* allocation, GtkMainWindow* self);
    static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, GtkMainWindow* self);
    static gboolean onPropertyChanged(GtkWidget* widget, GdkEventProperty* event, GtkMainWindow* self);
    void reportSize();
    void readFrameExtents();

    GtkMainWindowHost& app_;
    int contentWidth_;
    int contentHeight_;
    WindowDelegate* delegate_ = nullptr;
    bool destroyed_ = false;
    bool shown_ = false;
    GObjectPtr<GtkWidget> window_;
    GObjectPtr<GtkWidget> layout_;
    GObjectPtr<GtkWidget> content_;
    GtkWidget* menuBar_ = nullptr;             // owned by the GtkMainMenu
    GtkAccelGroup* accelGroup_ = nullptr;      // owned by the GtkMainMenu
    GtkAccelGroup* quitAccelGroup_ = nullptr;  // owned by the GtkMainMenu
    std::shared_ptr<WebView> webView_;
    GtkWidget* webViewWidget_ = nullptr;  // webView_'s widget
    double zoomScroll_ = 0;               // smooth scrolling with Ctrl not yet a whole step
    std::set<guint16> zoomKeysDown_;      // keys pressed as zoom commands: their releases are ours too
    std::shared_ptr<GtkStartupOverlay> overlay_;
    std::optional<Size> reportedContent_;  // what the delegate was last told
    bool maximized_ = false;
    bool reportedMaximized_ = false;
    FrameExtents frameExtents_;  // what the delegate was last told of the window manager's frame
    GtkFileSheets sheets_;
};

}  // namespace wendlow
