/*
 * Finds WebKit's processes among this process's children through /proc and holds each by a pidfd,
 * to be signalled or awaited later. findRunning fills the lists and may be repeated,
 * killWebProcesses signals without letting go, and take empties the lists and passes the
 * descriptors on, typically to awaitEnds, which closes them. Whatever was not taken is closed by
 * the destructor.
 */
#include "platform/linux/webengine/WebKitProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/linux/Pidfd.h"

namespace wendlow {
namespace {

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
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read from after the last one: "12 (a) b) S 7" leaves " S 7", state S and parent
    // 7.
    const char* closing = size > 0 ? std::strrchr(stat, ')') : nullptr;
    long parent = 0;
    char state = 0;
    if (!closing || std::sscanf(closing + 1, " %c %ld", &state, &parent) != 2) return 0;
    return parent;
}

// The ids of this process's children. The kernel lists each thread's children in
// /proc/self/task/TID/children; where it does not, every process's parent is read.
std::vector<long> childIds() {
    std::vector<long> children;
    bool listed = false;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
            FILE* list = std::fopen(path.c_str(), "re");
            if (!list) continue;
            // One readable list is enough to count as supported, even when it is empty; the scan
            // of /proc below is only for when none could be opened.
            listed = true;
            long pid = 0;
            while (std::fscanf(list, "%ld", &pid) == 1) children.push_back(pid);
            std::fclose(list);
        }
        closedir(tasks);
    }
    if (listed) return children;
    const long self = static_cast<long>(getpid());
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            // The end check keeps only entries whose whole name is a number, as /proc also holds
            // entries such as "self" and "meminfo".
            if (pid > 0 && *end == '\0' && parentOf("/proc/" + std::to_string(pid)) == self) children.push_back(pid);
        }
        closedir(proc);
    }
    return children;
}

// Lives on the stack of awaitEnds and is changed by its callbacks while the main loop runs.
struct Waiting {
    int left = 0;
    bool timedOut = false;
};

gboolean processEnded(int, GIOCondition, gpointer data) {
    // A pidfd turns readable when its process ends and stays so; removing the source makes each
    // process count once.
    --static_cast<Waiting*>(data)->left;
    return G_SOURCE_REMOVE;
}

}  // namespace

WebKitProcesses::~WebKitProcesses() {
    for (int pidfd : take()) close(pidfd);
}

void WebKitProcesses::findRunning() {
    const long self = static_cast<long>(getpid());
    for (long pid : childIds()) {
        // Skipping ids already held keeps repeated calls from opening a second pidfd for the same
        // process.
        if (std::find(pids_.begin(), pids_.end(), pid) != pids_.end()) continue;
        // What is checked once the pidfd is open is the process the pidfd is for.
        int pidfd = openPidfd(static_cast<pid_t>(pid));
        if (pidfd < 0) continue;
        std::string base = "/proc/" + std::to_string(pid);
        char executable[4096] = {};
        // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
        // When the link cannot be read the name stays empty and the process is not kept.
        ssize_t length = readlink((base + "/exe").c_str(), executable, sizeof executable - 1);
        const char* slash = length > 0 ? std::strrchr(executable, '/') : nullptr;
        const char* name = slash ? slash + 1 : "";
        // The parent is read again because the id may have passed to an unrelated process between
        // the listing and the opening of the pidfd.
        const bool ours = parentOf(base) == self;
        if (ours && std::strcmp(name, kWebProcessName) == 0) {
            web_.push_back(pidfd);
        } else if (ours && std::strcmp(name, kNetworkProcessName) == 0) {
            network_.push_back(pidfd);
        } else {
            close(pidfd);
            continue;
        }
        pids_.push_back(pid);
    }
}

void WebKitProcesses::killWebProcesses() {
    // The descriptors stay in the list, so take can still hand them over for awaiting the ends.
    for (int pidfd : web_) sendSignalThroughPidfd(pidfd, SIGKILL);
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
    // The loop below blocks in each iteration, so this source is also what wakes it when no
    // process ends in time. With no pidfds the loop is not entered at all.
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
    // The sources point at the local counter and watch the descriptors, so they must be gone
    // before the function returns and before the descriptors are closed.
    for (GSource* source : sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_source_destroy(limit);
    g_source_unref(limit);
    for (int pidfd : pidfds) close(pidfd);
}

std::vector<int> WebKitProcesses::take() {
    std::vector<int> taken = std::exchange(web_, {});
    taken.insert(taken.end(), network_.begin(), network_.end());
    network_.clear();
    // Forgetting the ids as well lets a later findRunning take up a process that is still running,
    // with a new pidfd.
    pids_.clear();
    return taken;
}

}  // namespace wendlow
