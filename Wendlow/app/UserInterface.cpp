// The main menu, the window, the web view and the startup overlay, built once at launch.
#include "app/WendlowApp.h"
#include "app/WindowFit.h"

namespace wendlow {
namespace {

constexpr int kContentWidth = 1280;
constexpr int kContentHeight = 820;
constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 600;

// Sets no modifier or target, so MenuItem's defaults hold; a caller that needs others changes
// items.back() right after adding the item.
MenuItem item(const char* title, MenuAction action, const char* key) {
    MenuItem menuItem;
    menuItem.title = title;
    menuItem.action = action;
    menuItem.keyEquivalent = key;
    return menuItem;
}

}  // namespace

void WendlowApp::buildMainMenu() {
    MainMenu mainMenu;

    Menu applicationMenu;
    applicationMenu.items.push_back(item("退出 TESKAR DUDIV", MenuAction::Terminate, "q"));
    // push_back stores a copy, so a menu must be complete before it is added.
    mainMenu.menus.push_back(applicationMenu);

    Menu editMenu;
    editMenu.title = "编辑";
    editMenu.items.push_back(item("撤销", MenuAction::Undo, "z"));
    editMenu.items.push_back(item("重做", MenuAction::Redo, "Z"));
    // Must directly follow the redo item, while back() still refers to it.
    editMenu.items.back().modifierMask = kCommandKeyMask | kShiftKeyMask;
    editMenu.items.push_back(MenuItem::separatorItem());
    editMenu.items.push_back(item("剪切", MenuAction::Cut, "x"));
    editMenu.items.push_back(item("复制", MenuAction::Copy, "c"));
    editMenu.items.push_back(item("粘贴", MenuAction::Paste, "v"));
    editMenu.items.push_back(item("全选", MenuAction::SelectAll, "a"));
    editMenu.items.push_back(MenuItem::separatorItem());
    editMenu.items.push_back(item("搜索音效", MenuAction::FocusSearch, "f"));
    // The only item given the controller as its target.
    editMenu.items.back().target = this;
    mainMenu.menus.push_back(editMenu);

    platform.application.setMainMenu(mainMenu);
}

// On a screen whose work area is smaller than the window (a laptop's, or any at 2x scaling),
// the window opens as large as the work area allows, and can be made as small as it needs.
// It opens as the user left it (a size kept from the last run, and maximized if it was),
// through the same fit, never below the minimum.
void WendlowApp::buildWindow() {
    window = platform.toolkit.makeWindow(kContentWidth, kContentHeight);
    const Size first{kContentWidth, kContentHeight};
    const KeptWindow kept = keptWindow();
    const WindowFit fit = fitWindowToWorkArea(kept.content.value_or(first));
    windowOpenedContent = fit.content;
    if (fit.content != first) window->setContentSize(fit.content.width, fit.content.height);
    window->setMinSize(fit.minimum.width, fit.minimum.height);
    if (kept.maximized) {
        windowMaximized = true;
        window->maximize();
    }
    window->setTitle("TESKAR  DUDIV");
    window->center();
    window->setDelegate(this);
}

// The minimum of 900 by 600 counts the window manager's frame, which is known only once the
// window manager has framed the window.
WindowFit WendlowApp::fitWindowToWorkArea(Size wantedContent) const {
    const Size whole = window->frameSizeForContentSize(wantedContent);
    const Size bars{whole.width - wantedContent.width, whole.height - wantedContent.height};
    return fitWindow(wantedContent, {kMinimumWidth, kMinimumHeight}, bars, windowFrame.value_or(FrameExtents{}),
                     window->visibleScreenSize());
}

// Once the frame is first told (as the window manager frames the window), the minimum comes
// down by it, and a window that does not fit the work area with its frame is made smaller;
// a size that fits stays, and a maximized window is the window manager's to size. A frame
// told later (a window manager draws a maximized window's frame without its borders) changes
// only the minimum: the size is the user's by then.
void WendlowApp::windowFrameDidChange(FrameExtents frame) {
    if (!window || frame == windowFrame) return;
    const bool first = !windowFrame;
    windowFrame = frame;
    const Size current = windowContent.value_or(windowOpenedContent);
    const WindowFit fit = fitWindowToWorkArea(current);
    window->setMinSize(fit.minimum.width, fit.minimum.height);
    if (first && !windowMaximized && fit.content != current)
        window->setContentSize(fit.content.width, fit.content.height);
}

void WendlowApp::buildWebView() {
    WebViewConfiguration configuration;
    configuration.scriptMessageHandler = this;
    configuration.scriptMessageHandlerNames = {std::string(scriptMessageHandlerName),
                                               std::string(dragMessageHandlerName),
                                               std::string(revealMessageHandlerName)};
    webView = platform.toolkit.makeWebView(configuration);
    if (webView) {
        webView->setNavigationDelegate(this);
        webView->setFileDropDelegate(this);
        webView->setUIDelegate(this);
        webView->setDownloadDelegate(this);
    }
    applyKeptPageZoom();
}

void WendlowApp::buildContentView() {
    // Needs the window from buildWindow. When the web view could not be made, the window goes
    // without content and the launch sequence reports the failure.
    if (webView) window->setContent(webView);
}

void WendlowApp::buildStartupOverlay() {
    StartupOverlayDescription description;
    description.labelText = "正在准备音效库…";
    description.buttonTitle = "退出";
    // The controller owns the overlay, so a strong capture held by the button would keep both
    // alive in a cycle. weak_from_this works only because a shared_ptr owns the controller.
    description.buttonAction = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->requestQuit();
    };
    auto overlay = platform.toolkit.makeStartupOverlay(description);
    window->addOverlay(overlay);
    startupOverlay = overlay;
    startupLabel = overlay->label();
}

void WendlowApp::bringWindowToFront() {
    window->makeKeyAndOrderFront();
    platform.application.activateIgnoringOtherApps();
}

void WendlowApp::showStartup(const std::string& message) {
    // Before the overlay is built there is no label, and the message is dropped, not kept.
    if (startupLabel) startupLabel->setText(message);
}

}  // namespace wendlow
