// The main menu, the window, the web view and the startup overlay, built once at launch.
#include "app/WendlowApp.h"
#include "app/WindowFit.h"

#include <algorithm>

namespace wendlow {
namespace {

constexpr int kContentWidth = 1280;
constexpr int kContentHeight = 820;
constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 600;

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
    mainMenu.menus.push_back(applicationMenu);

    Menu editMenu;
    editMenu.title = "编辑";
    editMenu.items.push_back(item("撤销", MenuAction::Undo, "z"));
    editMenu.items.push_back(item("重做", MenuAction::Redo, "Z"));
    editMenu.items.back().modifierMask = kCommandKeyMask | kShiftKeyMask;
    editMenu.items.push_back(MenuItem::separatorItem());
    editMenu.items.push_back(item("剪切", MenuAction::Cut, "x"));
    editMenu.items.push_back(item("复制", MenuAction::Copy, "c"));
    editMenu.items.push_back(item("粘贴", MenuAction::Paste, "v"));
    editMenu.items.push_back(item("全选", MenuAction::SelectAll, "a"));
    editMenu.items.push_back(MenuItem::separatorItem());
    editMenu.items.push_back(item("搜索音效", MenuAction::FocusSearch, "f"));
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
    const Size frame = window->frameSizeForContentSize(first);
    const Size extra{frame.width - first.width, frame.height - first.height};
    const KeptWindow kept = keptWindow();
    Size wanted = kept.content.value_or(first);
    wanted.width = std::max(wanted.width, kMinimumWidth - extra.width);
    wanted.height = std::max(wanted.height, kMinimumHeight - extra.height);
    const WindowFit fit = fitWindow(wanted, {kMinimumWidth, kMinimumHeight}, extra, window->visibleScreenSize());
    if (fit.content != first) window->setContentSize(fit.content.width, fit.content.height);
    window->setMinSize(fit.minimum.width, fit.minimum.height);
    if (kept.maximized) window->maximize();
    window->setTitle("TESKAR  DUDIV");
    window->center();
    window->setDelegate(this);
}

void WendlowApp::buildWebView() {
    WebViewConfiguration configuration;
    configuration.scriptMessageHandler = this;
    configuration.scriptMessageHandlerNames = {std::string(scriptMessageHandlerName),
                                               std::string(dragMessageHandlerName)};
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
    if (webView) window->setContent(webView);
}

void WendlowApp::buildStartupOverlay() {
    StartupOverlayDescription description;
    description.labelText = "正在准备音效库…";
    description.buttonTitle = "退出";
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
    if (startupLabel) startupLabel->setText(message);
}

}  // namespace wendlow
