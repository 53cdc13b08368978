// The web engine module's entry point: WebKitGTK behind the WebEngine interface.
#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/webengine/GtkWebView.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {
namespace {

const char* webEditingCommand(MenuAction action) {
    switch (action) {
    case MenuAction::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuAction::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case MenuAction::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case MenuAction::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case MenuAction::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuAction::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
    }
}

// How long the end of the run waits for the web processes it ended.
constexpr int kWebProcessEndMilliseconds = 1000;

// The names WebKit's processes run under (in WebKit's library directory).
constexpr const char* kWebProcessName = "WebKitWebProcess";
constexpr const char* kNetworkProcessName = "WebKitNetworkProcess";

// The parent of a process, from /proc/PID/stat; 0 when it cannot be read.
long parentOf(const std::string& base) {
    char stat[512] = {};
    int fd = open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t size = read(fd, stat, sizeof stat - 1);
    close(fd);
    const char* closing = size > 0 ? std::strrchr(stat, ')') : nullptr;
    long parent = 0;
    char state = 0;
    if (!closing || std::sscanf(closing + 1, " %c %ld", &state, &parent) != 2) return 0;
    return parent;
}

// Pidfds of this process's children that run the WebKit process called `processName`:
// WebKit says nothing of its processes' ids, and its processes are children of ours.
std::vector<int> childrenRunning(const char* processName) {
    std::vector<int> found;
    const long self = static_cast<long>(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string base = "/proc/" + std::to_string(pid);
        if (parentOf(base) != self) continue;
        // What is checked once the pidfd is open is the process the pidfd is for.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
        if (pidfd < 0) continue;
        char executable[4096] = {};
        ssize_t length = readlink((base + "/exe").c_str(), executable, sizeof executable - 1);
        const char* name = length > 0 ? std::strrchr(executable, '/') : nullptr;
        if (parentOf(base) == self && name && std::strcmp(name + 1, processName) == 0) {
            found.push_back(pidfd);
        } else {
            close(pidfd);
        }
    }
    closedir(proc);
    return found;
}

// Waits until each has ended, at most `milliseconds` in all; closes them. The main loop runs
// meanwhile: WebKit lets go of its network process from there, once its contexts are gone.
struct Waiting {
    int left = 0;
    bool timedOut = false;
};

gboolean processEnded(int, GIOCondition, gpointer data) {
    --static_cast<Waiting*>(data)->left;
    return G_SOURCE_REMOVE;
}

void awaitEnds(std::vector<int> pidfds, int milliseconds) {
    Waiting waiting;
    std::vector<GSource*> sources;
    for (int pidfd : pidfds) {
        GSource* source = g_unix_fd_source_new(pidfd, G_IO_IN);
        g_source_set_callback(source, G_SOURCE_FUNC(processEnded), &waiting, nullptr);
        g_source_attach(source, nullptr);
        sources.push_back(source);
        ++waiting.left;
    }
    GSource* limit = g_timeout_source_new(guint(milliseconds));
    g_source_set_callback(
        limit,
        +[](gpointer data) -> gboolean {
            static_cast<Waiting*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &waiting, nullptr);
    g_source_attach(limit, nullptr);
    while (waiting.left > 0 && !waiting.timedOut) g_main_context_iteration(nullptr, TRUE);
    for (GSource* source : sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_source_destroy(limit);
    g_source_unref(limit);
    for (int pidfd : pidfds) close(pidfd);
}

class WebKitEngine final : public WebEngine {
public:
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration,
                                         const GtkWebViewOptions& options) override {
        auto view = std::make_shared<GtkWebView>(configuration, options);
        std::erase_if(views_, [](const auto& made) { return made.expired(); });
        views_.push_back(view);
        return view;
    }
    void endWebProcesses() override {
        ended_ = true;
        std::vector<int> running = childrenRunning(kWebProcessName);
        ending_.insert(ending_.end(), running.begin(), running.end());
        for (const auto& made : views_) {
            if (auto view = made.lock()) view->endWebProcess();
        }
        // The network process ends once no web context is left to speak to it: the views let
        // go of WebKit, which closes its connection, and the network process ends by itself,
        // having written what it keeps (cookies, the page's storage), as it does when the
        // program exits. Both ends then run while the server stops.
        std::vector<int> network = childrenRunning(kNetworkProcessName);
        ending_.insert(ending_.end(), network.begin(), network.end());
        for (const auto& made : views_) {
            if (auto view = made.lock()) view->releaseWebKit();
        }
    }
    // Nothing of WebKit is started again once the views have let it go.
    void awaitWebProcesses() override {
        if (!ended_) endWebProcesses();
        awaitEnds(std::exchange(ending_, {}), kWebProcessEndMilliseconds);
    }
    GtkWidget* widgetOf(const WebView& view) override {
        auto* gtkWebView = dynamic_cast<const GtkWebView*>(&view);
        return gtkWebView ? gtkWebView->widget() : nullptr;
    }
    bool isWebView(GtkWidget* widget) override { return widget && WEBKIT_IS_WEB_VIEW(widget); }
    bool hasPreedit(GtkWidget* webView) override {
        return isWebView(webView) && webViewHasPreedit(WEBKIT_WEB_VIEW(webView));
    }
    bool executeEditAction(GtkWidget* webView, MenuAction action) override {
        const char* command = webEditingCommand(action);
        if (!isWebView(webView) || !command) return false;
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(webView), command);
        return true;
    }

private:
    std::vector<std::weak_ptr<GtkWebView>> views_;
    std::vector<int> ending_;  // pidfds of the web processes ended, until they are awaited
    bool ended_ = false;
};

}  // namespace
}  // namespace wendlow

extern "C" __attribute__((visibility("default"))) wendlow::WebEngine* wendlow_web_engine() {
    static wendlow::WebKitEngine engine;
    return &engine;
}
