/*
 * Stands in for the toolkit's windows, web views, labels, overlays and downloads by recording what
 * each is told. FakeToolkit makes them and keeps the latest window, web view and overlay for the
 * test to inspect. Operations that finish later (downloads, file drags and panels) store their
 * completion until the test, or a cancel, ends them. Those completions run directly inside the
 * ending call, not through a main queue. Delegates are plain pointers that the fakes record but do
 * not call or own.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Toolkit.h"

namespace wendlow {

class FakeTextLabel final : public TextLabel {
public:
    explicit FakeTextLabel(std::string initial) : text_(std::move(initial)) {}
    void setText(const std::string& text) override {
        text_ = text;
        history.push_back(text);
    }
    std::string text() const override { return text_; }
    // Holds the texts given to setText() only; the initial text is not in it.
    std::vector<std::string> history;

private:
    std::string text_;
};

class FakeStartupOverlay final : public StartupOverlay {
public:
    // The label reads the `description` member, not the parameter, which has been moved from by
    // then. This relies on `description` being declared before `label_`, since members are
    // initialised in declaration order.
    explicit FakeStartupOverlay(StartupOverlayDescription overlayDescription)
        : description(std::move(overlayDescription)), label_(std::make_shared<FakeTextLabel>(description.labelText)) {}
    void setHidden(bool value) override { hidden = value; }
    bool isHidden() const override { return hidden; }
    std::shared_ptr<TextLabel> label() const override { return label_; }
    FakeTextLabel& fakeLabel() { return *label_; }

    StartupOverlayDescription description;
    bool hidden = false;

private:
    std::shared_ptr<FakeTextLabel> label_;
};

// A download the page started: it records what it is told, and the test ends it.
class FakeDownload final : public Download {
public:
    FakeDownload(std::string downloadUrl, std::string name, bool mainFrame = true)
        : url_(std::move(downloadUrl)), name_(std::move(name)), mainFrame_(mainFrame) {}
    std::string url() const override { return url_; }
    std::string suggestedName() const override { return name_; }
    bool isFromMainFrame() const override { return mainFrame_; }
    // Nothing is written to disk; the download counts as writing from here until end() takes the
    // completion.
    void writeTo(const std::string& path, bool replace, DownloadCompletion completion) override {
        destination = path;
        replaces = replace;
        completion_ = std::move(completion);
    }
    // The completion runs before this returns. Without a pending writeTo() only the count changes.
    void cancel() override {
        ++cancels;
        end({DownloadState::Cancelled, ""});
    }
    // The transfer ends (a test's stand-in for the engine); nothing once it has ended.
    void end(DownloadEnd how) {
        // The completion is taken out and cleared before it is called, so a cancel() from inside
        // it does not call it a second time, and a writeTo() from inside it keeps its new
        // completion.
        DownloadCompletion completion = std::move(completion_);
        completion_ = nullptr;
        if (completion) completion(how);
    }
    bool isWriting() const { return static_cast<bool>(completion_); }

    std::optional<std::string> destination;  // where writeTo sent it
    bool replaces = false;
    int cancels = 0;

private:
    std::string url_;
    std::string name_;
    bool mainFrame_;
    DownloadCompletion completion_;
};

// Requests to load, run scripts or zoom are only appended to lists. The page state a caller can
// read back, such as currentUrl and primaryButtonHeld, changes only when the test sets it;
// loadRequest() leaves currentUrl alone.
class FakeWebView final : public WebView {
public:
    explicit FakeWebView(WebViewConfiguration webViewConfiguration) : configuration(std::move(webViewConfiguration)) {}

    void setNavigationDelegate(NavigationDelegate* delegate) override { navigationDelegate = delegate; }
    void setUIDelegate(UIDelegate* delegate) override { uiDelegate = delegate; }
    void closePageWindows() override { ++pageWindowsClosed; }
    void allowNotifications(const std::string& origin) override { notificationOrigins.push_back(origin); }
    void setHidden(bool value) override { hidden = value; }
    bool isHidden() const override { return hidden; }
    std::optional<std::string> url() const override { return currentUrl; }
    void loadRequest(const std::string& url, double timeoutSeconds) override { loads.push_back({url, timeoutSeconds}); }
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    void callAsyncJavaScript(const std::string& body, const std::string& payloadJson) override {
        asyncCalls.push_back({body, payloadJson});
    }
    void removeScriptMessageHandler(const std::string& name) override { removedHandlers.push_back(name); }
    void setZoomLevel(double level) override { zoomLevels.push_back(level); }
    void setFileDropDelegate(FileDropDelegate* delegate) override { fileDropDelegate = delegate; }
    bool isPrimaryButtonHeld() const override { return primaryButtonHeld; }
    bool beginFileDrag(const std::vector<std::string>& paths, FileDragCompletion completion) override {
        // A refused drag is not recorded and its completion is dropped without being called; the
        // false result is the only answer.
        if (!dragCanStart) return false;
        drags.push_back({paths, std::move(completion)});
        return true;
    }
    void setDownloadDelegate(DownloadDelegate* delegate) override { downloadDelegate = delegate; }

    struct Load {
        std::string url;
        double timeoutSeconds;
    };
    struct AsyncCall {
        std::string body;
        std::string payloadJson;
    };
    struct Drag {
        std::vector<std::string> paths;
        FileDragCompletion completion;
    };

    WebViewConfiguration configuration;
    NavigationDelegate* navigationDelegate = nullptr;
    UIDelegate* uiDelegate = nullptr;
    int pageWindowsClosed = 0;
    std::vector<std::string> notificationOrigins;  // every origin allowed to notify, in order
    bool hidden = false;
    std::optional<std::string> currentUrl;
    std::vector<Load> loads;
    std::vector<std::string> scripts;
    std::vector<AsyncCall> asyncCalls;
    std::vector<std::string> removedHandlers;
    std::vector<double> zoomLevels;  // every level set, in order
    FileDropDelegate* fileDropDelegate = nullptr;
    bool primaryButtonHeld = false;
    bool dragCanStart = true;
    std::vector<Drag> drags;  // each drag begun, with the completion the test ends it with
    DownloadDelegate* downloadDelegate = nullptr;
};

class FakeWindow final : public Window {
public:
    FakeWindow(int width, int height) : contentWidth(width), contentHeight(height) {}

    void setMinSize(int width, int height) override {
        minWidth = width;
        minHeight = height;
    }
    // The size is taken as given, without holding it to minWidth and minHeight. contentResizes
    // counts these calls, not the size set by the constructor.
    void setContentSize(int width, int height) override {
        contentWidth = width;
        contentHeight = height;
        ++contentResizes;
    }
    std::optional<Size> visibleScreenSize() const override { return workArea; }
    // Only the menu bar adds to the frame: with menuBarHeight 30, content of 800 by 600 gives a
    // frame of 800 by 630.
    Size frameSizeForContentSize(Size contentSize) const override {
        return {contentSize.width, contentSize.height + menuBarHeight};
    }
    void setTitle(const std::string& value) override { title = value; }
    void maximize() override { maximized = true; }
    void center() override { centered = true; }
    void setDelegate(WindowDelegate* value) override { delegate = value; }
    void setContent(std::shared_ptr<WebView> view) override { content = std::move(view); }
    void addOverlay(std::shared_ptr<StartupOverlay> value) override { overlay = std::move(value); }
    void makeKeyAndOrderFront() override {
        orderedFront = true;
        keyWindow = true;
    }
    bool isKeyWindow() const override { return keyWindow; }
    bool hasAttachedSheet() const override { return sheet.has_value(); }
    void makeFirstResponderNone() override { ++focusCleared; }
    bool firstResponderHasMarkedText() const override { return markedText; }
    // `sheet` is the panel open now and `panels` the history of every one begun. There is one
    // completion slot, so beginning a second sheet before the first ends replaces the first
    // completion uncalled.
    void beginSheet(const FilePanel& panel, PanelCompletion completion) override {
        sheet = panel;
        panels.push_back(panel);
        completion_ = std::move(completion);
    }

    void cancelSheets() override {
        ++sheetsCancelled;
        // With no sheet open the call is only counted; endSheet() needs a pending completion.
        if (sheet) endSheet({kModalResponseCancel, std::nullopt});
    }

    // The user closes the panel.
    void endSheet(PanelResult result) {
        // The sheet and its completion are cleared before the call, so the completion sees
        // hasAttachedSheet() as false and may begin another sheet. Clearing them afterwards would
        // wipe out that new sheet. Call this only while a sheet is open, since the completion is
        // called without a check.
        sheet.reset();
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(result));
    }

    int contentWidth, contentHeight;
    int contentResizes = 0;
    std::optional<Size> workArea;  // the screen's, as the desktop tells
    int menuBarHeight = 0;
    int minWidth = 0, minHeight = 0;
    std::string title;
    bool maximized = false;
    bool centered = false;
    WindowDelegate* delegate = nullptr;
    std::shared_ptr<WebView> content;
    std::shared_ptr<StartupOverlay> overlay;
    bool orderedFront = false;
    bool keyWindow = false;
    int focusCleared = 0;
    bool markedText = false;
    std::optional<FilePanel> sheet;
    std::vector<FilePanel> panels;
    int sheetsCancelled = 0;

private:
    PanelCompletion completion_;
};

class FakeToolkit final : public Toolkit {
public:
    std::shared_ptr<Window> makeWindow(int contentWidth, int contentHeight) override {
        window = std::make_shared<FakeWindow>(contentWidth, contentHeight);
        // The screen values are copied when the window is made, so set them on the toolkit
        // beforehand; later changes must be made on the window itself.
        window->workArea = workArea;
        window->menuBarHeight = menuBarHeight;
        return window;
    }
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override {
        // Runs before the check below, so the hook can set webViewUnavailable and make this same
        // request fail. A failed request leaves `webView` pointing at the previous one, if there
        // was one.
        if (whileMakingWebView) whileMakingWebView();
        if (webViewUnavailable) return nullptr;
        webView = std::make_shared<FakeWebView>(configuration);
        return webView;
    }
    // Empty while web views can be made; otherwise the reason the test set.
    std::string webViewError() const override { return webViewUnavailable.value_or(""); }
    std::shared_ptr<StartupOverlay> makeStartupOverlay(const StartupOverlayDescription& description) override {
        overlay = std::make_shared<FakeStartupOverlay>(description);
        return overlay;
    }
    // An extension is known unless the test lists it, compared exactly and with case. For "mp3"
    // the result is named "mp3" with the pattern "*.mp3" and no MIME names.
    std::optional<ContentType> contentTypeForExtension(const std::string& extension) override {
        for (const auto& unknown : unknownExtensions)
            if (unknown == extension) return std::nullopt;
        return ContentType{extension, {"*." + extension}, {}};
    }
    ContentType wavAudioType() override { return ContentType{"WAV", {"*.wav"}, {"audio/x-wav"}}; }

    std::vector<std::string> unknownExtensions;
    std::optional<Size> workArea;  // of the screen the windows open on
    int menuBarHeight = 0;
    std::optional<std::string> webViewUnavailable;  // why no web view can be made
    std::function<void()> whileMakingWebView;       // runs as the web view is asked for
    std::shared_ptr<FakeWindow> window;
    std::shared_ptr<FakeWebView> webView;
    std::shared_ptr<FakeStartupOverlay> overlay;
};

}  // namespace wendlow
