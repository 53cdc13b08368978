#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/WindowFit.h"
#include "app/WindowState.h"
#include "platform/Bytes.h"
#include "platform/Platform.h"
#include "platform/Url.h"
#include "server/FailureCause.h"
#include "server/NoRedirects.h"
#include "server/ServerSource.h"
#include "server/StartupLineProtocol.h"

namespace wendlow {

// The one controller. It owns all run-time state, runs the launch sequence, builds the
// window and menus, supervises the server and decides when the application may quit.
// All of its state lives on the main thread; nothing here takes a lock.
//
// Lifecycle (derived from the fields, never stored as one value):
//   Launching -> Starting (server launched) -> Checking (probe started) -> Ready (endpoint)
//   any of those -> Stopping (fail) -> Stopped (finishStop); Quit pending alongside.
class WendlowApp final : public std::enable_shared_from_this<WendlowApp>,
                         public ApplicationDelegate,
                         public WindowDelegate,
                         public NavigationDelegate,
                         public ScriptMessageHandler,
                         public FileDropDelegate,
                         public UIDelegate,
                         public DownloadDelegate,
                         public MenuItemTarget {
public:
    explicit WendlowApp(Platform& platform);

    // Actions the user interface invokes.
    void requestQuit();
    void focusSearch();
    bool validateMenuItem(const MenuItem& item) override;
    void perform(MenuAction action) override;

    // ApplicationDelegate
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    void applicationOpenItems(const std::vector<OpenedItem>& items) override;

    // WindowDelegate
    bool windowShouldClose() override;
    void pageZoomRequested(PageZoomCommand command) override;
    void windowDidChangeSize(Size content, bool maximized) override;
    void windowFrameDidChange(FrameExtents frame) override;

    // NavigationDelegate
    void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                         const std::function<void(NavigationPolicy)>& decisionHandler) override;

    void webContentProcessDidTerminate(WebView& webView) override;
    void webViewDidFinishNavigation(WebView& webView) override;

    // ScriptMessageHandler
    void didReceiveScriptMessage(const ScriptMessage& message) override;

    // FileDropDelegate
    bool canAcceptDrop() override;
    void viewDidReceiveDrop(const FileDrop& drop) override;

    // UIDelegate
    void runOpenPanel(WebView& webView, const OpenPanelParameters& parameters, OpenPanelCompletion completion) override;
    bool webViewMayOpenPageWindow(WebView& webView) override;
    bool webViewShouldAllowNotifications(WebView& webView) override;
    bool webViewShouldShowNotification(WebView& webView, const PageNotification& notification) override;

    // DownloadDelegate
    void webViewDidStartDownload(WebView& webView, std::shared_ptr<Download> download) override;

    // Internal operations, public so that tests can drive them one at a time.
    void showStartup(const std::string& message);
    double duration(const std::string& name, double fallback) const;
    // The stop's grace period (WENDLOW_TEST_STOP_GRACE_SECONDS, default 2 s), read now.
    double stopGracePeriod() const;
    // `cause`: what whoever runs the application needs to know to fix it, in its own words,
    // for standard error (the message, which the alert shows, when there is none).
    void fail(const std::string& message, const std::string& cause = {});
    void finishStop();
    void receive(const Bytes& data);
    void startProbe(const Url& url);
    bool canSearch() const;

    // Read access for tests and for the platform's observers.
    const std::string& nonce() const { return startupNonce; }
    const std::optional<Url>& verifiedEndpoint() const { return endpoint; }
    bool hasFailed() const { return failed; }
    bool isStopping() const { return stopping; }
    bool hasStopFinished() const { return stopFinished; }
    bool isQuitPending() const { return quitPending; }
    bool isCheckingEndpoint() const { return checkingEndpoint; }
    bool isDialogOpen() const { return dialogOpen; }
    bool isFileDragInProgress() const { return fileDragInProgress; }
    // Downloads of the page waiting for their save dialog, and those being written.
    std::size_t waitingDownloadCount() const { return waitingDownloads.size(); }
    std::size_t runningDownloadCount() const { return runningDownloads.size(); }
    const std::string& failureMessage() const { return stopMessage; }
    // What the process ends with: 1 once a failure has ended the run, else 0.
    int exitStatus() const { return failureReported ? 1 : 0; }
    double pageZoomLevel() const { return pageZoom; }
    const Bytes& pendingOutput() const { return buffer.pending(); }
    const std::shared_ptr<ChildProcess>& serverProcess() const { return server; }
    const std::shared_ptr<OutputPipe>& outputPipe() const { return output; }
    // The server directories found upward that another user could have written, passed over.
    const std::vector<RefusedSource>& sourceRefusals() const { return refusedSources; }

private:
    // The names under which the page posts to the controller: window.webkit.messageHandlers.tallowby
    // for file dialogs, window.webkit.messageHandlers["tallowby-drag"] for drags of files out of the page,
    // window.webkit.messageHandlers["tallowby-reveal"] to show files in the file manager.
    static constexpr std::string_view scriptMessageHandlerName = "tallowby";
    static constexpr std::string_view dragMessageHandlerName = "tallowby-drag";
    static constexpr std::string_view revealMessageHandlerName = "tallowby-reveal";

    // Launch sequence steps, in order.
    std::optional<Failure> startServer();
    void buildMainMenu();
    void buildWindow();
    void buildWebView();
    void buildContentView();
    void buildStartupOverlay();
    void bringWindowToFront();
    // The steps of startServer: the source directory (nothing when its script is missing,
    // and then `missingCause` says where it was looked for), the process and its handlers,
    // the launch (the failure when it is refused).
    std::optional<std::string> locateServerSource(std::string& missingCause);
    void prepareServer(const std::string& sourcePath);
    std::optional<Failure> launchServer(const std::string& sourcePath);
    void scheduleStartupTimers();
    // Runs `arrival` (something of the server or a startup timer) now once the launch
    // sequence has ended; before, it waits for the end (endLaunchSequence).
    void whenLaunched(std::function<void()> arrival);
    void endLaunchSequence();

    // Handlers installed for later; each holds the controller weakly.
    void serverDidTerminate();
    void startupWarningDue();
    void startupDeadlineDue(double deadlineSeconds);
    void evaluateProbe(const std::optional<HttpResponse>& response, const Url& probeUrl, const Url& announcedUrl);
    std::shared_ptr<HttpSession> session();
    // The checks every message of the page passes: the verified page's main frame, in this
    // controller's web view, once the endpoint is known.
    bool isFromVerifiedPage(const ScriptMessage& message) const;
    void receiveDialogRequest(const ScriptMessage& message);
    void receiveDragRequest(const ScriptMessage& message);
    void fileDragDidEnd(const std::vector<std::string>& paths, bool dropped);
    void receiveRevealRequest(const ScriptMessage& message);
    void revealDidEnd(const std::vector<std::string>& paths, bool shown);
    void tellOpenedPaths();
    void openPanel(const std::string& kind);
    void panelDidEnd(const std::string& kind, const FilePanel& panel, const PanelResult& result);
    std::optional<std::string> panelStartFolder() const;
    std::optional<std::string> keptFolder(const char* key) const;
    // The folder, as long as it is there and is a folder; folderOrHome: else the home folder.
    std::optional<std::string> existingFolder(const std::optional<std::string>& folder) const;
    std::optional<std::string> folderOrHome(const std::optional<std::string>& folder) const;
    void rememberPanelFolder(const std::string& folder);
    void fileInputPanelDidEnd(const PanelResult& result, const OpenPanelCompletion& completion);
    // The verified page's origin ("http://127.0.0.1:<port>"); nothing before the endpoint is known.
    std::optional<std::string> verifiedOrigin() const;
    void allowPageNotifications();
    bool mayDownload(WebView& view, const Download& download) const;
    void offerNextDownload();
    void downloadPanelDidEnd(const std::shared_ptr<Download>& download, const std::string& name,
                             const PanelResult& result);
    void downloadDidEnd(const Download* download, const std::string& name, const std::optional<std::string>& path,
                        const DownloadEnd& end);
    void tellDownload(const std::string& name, const std::optional<std::string>& path, const DownloadEnd& end);
    std::optional<std::string> downloadStartFolder() const;
    void cancelDownloads();
    void applyKeptPageZoom();
    KeptWindow keptWindow() const;
    WindowFit fitWindowToWorkArea(Size wantedContent) const;
    void keepWindowState();

    Platform& platform;

    // Fields, in declaration order.
    std::shared_ptr<ChildProcess> server;
    std::shared_ptr<OutputPipe> output;
    std::vector<RefusedSource> refusedSources;
    StartupLineProtocol buffer;  // output not yet cut into lines, and the rule that reads it
    bool failed = false;
    std::optional<Url> endpoint;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> webView;
    bool dialogOpen = false;
    bool fileDragInProgress = false;  // a drag of files the page asked for has begun and not ended
    std::shared_ptr<StartupOverlay> startupOverlay;
    std::shared_ptr<TextLabel> startupLabel;
    std::string startupNonce;
    bool checkingEndpoint = false;
    bool stopping = false;
    bool stopFinished = false;
    bool quitPending = false;
    std::string stopMessage;
    std::shared_ptr<HttpTask> readinessTask;
    std::shared_ptr<NoRedirects> noRedirects;
    std::shared_ptr<HttpSession> readinessSession;
    std::optional<std::optional<Failure>> serverStart;  // the server's start, once tried: its failure, if any
    bool launchSequenceEnded = false;
    std::deque<std::function<void()>> arrivedBeforeLaunch;  // in the order it came
    bool failureReported = false;  // a failure, not a quit, began the stop; it is on standard error
    double pageZoom = 1.0;
    int pageReloadsAfterCrash = 0;  // the web process's unexpected ends recovered from, at most kPageReloadsAfterCrash
    std::optional<Size> windowContent;        // the window's content size when last not maximized
    Size windowOpenedContent;                 // the content size the window was built with
    std::optional<FrameExtents> windowFrame;  // the window manager's frame, once told
    bool windowMaximized = false;
    unsigned windowChanges = 0;            // how often the window's size or state changed
    std::vector<std::string> openedPaths;  // asked to be opened, not yet told to the page
    bool pageLoaded = false;               // the verified page has loaded once
    // The page's downloads: those waiting for the save dialog (one dialog at a time, in the
    // order they came), and those being written where the user chose.
    std::deque<std::shared_ptr<Download>> waitingDownloads;
    std::vector<std::shared_ptr<Download>> runningDownloads;
};

// The time-out of a load of the verified page.
inline constexpr double kPageLoadTimeoutSeconds = 60.0;
// How often the page is loaded again after its web process ended unexpectedly: a page that
// brings it down every time is not loaded for ever.
inline constexpr int kPageReloadsAfterCrash = 3;

}  // namespace wendlow
