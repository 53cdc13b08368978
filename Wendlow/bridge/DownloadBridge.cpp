// The page's downloads: each opens the save dialog, one dialog at a time and in the order
// they came, and is written where the user chose; the page hears how each one ended. Only
// the verified page's main frame, while it is shown, downloads anything; once the stop has
// begun every download goes, with what it wrote, and the page is told nothing.
#include <algorithm>

#include "app/WendlowApp.h"
#include "bridge/DialogRequest.h"
#include "bridge/PageDownload.h"

namespace wendlow {
namespace {

constexpr const char* kDownloadScript =
    "window.dispatchEvent(new CustomEvent('tallowby-download', {detail: payload}));";
// A page that starts downloads faster than the user can answer gets the rest cancelled.
constexpr std::size_t kWaitingDownloadsLimit = 16;

}  // namespace

bool WendlowApp::mayDownload(WebView& view, const Download& download) const {
    if (&view != webView.get() || !window) return false;
    if (!endpoint || stopping) return false;
    if (!download.isFromMainFrame()) return false;
    return isPageDownloadUrl(download.url(), endpoint);
}

void WendlowApp::webViewDidStartDownload(WebView& view, std::shared_ptr<Download> download) {
    if (!download) return;
    if (!mayDownload(view, *download)) return download->cancel();
    if (waitingDownloads.size() >= kWaitingDownloadsLimit) {
        download->cancel();
        return tellDownload(safeDownloadName(download->suggestedName()), std::nullopt, {DownloadState::Cancelled, ""});
    }
    waitingDownloads.push_back(std::move(download));
    offerNextDownload();
}

// The next waiting download gets its save dialog once no other panel of the page is up.
void WendlowApp::offerNextDownload() {
    if (dialogOpen || stopping || !window || waitingDownloads.empty()) return;
    std::shared_ptr<Download> download = std::move(waitingDownloads.front());
    waitingDownloads.pop_front();
    std::string name = safeDownloadName(download->suggestedName());
    dialogOpen = true;
    window->beginSheet(downloadPanel(name, downloadStartFolder()),
                       [weak = weak_from_this(), download, name](PanelResult result) {
                           if (auto self = weak.lock()) self->downloadPanelDidEnd(download, name, result);
                           else download->cancel();
                       });
}

void WendlowApp::downloadPanelDidEnd(const std::shared_ptr<Download>& download, const std::string& name,
                                     const PanelResult& result) {
    dialogOpen = false;
    std::optional<std::string> path;
    if (result.response == kModalResponseOK && result.url) {
        if (auto url = Url::parse(*result.url)) path = url->filePath();
    }
    if (stopping || !path) {
        download->cancel();
        if (!stopping) tellDownload(name, std::nullopt, {DownloadState::Cancelled, ""});
    } else {
        // The save dialog asked before it let an existing file be chosen.
        bool replace = platform.fileSystem.exists(*path);
        runningDownloads.push_back(download);
        std::weak_ptr<Download> written = download;
        download->writeTo(*path, replace, [weak = weak_from_this(), written, name, path](const DownloadEnd& end) {
            auto self = weak.lock();
            auto ended = written.lock();
            if (self) self->downloadDidEnd(ended.get(), name, path, end);
        });
    }
    offerNextDownload();
}

void WendlowApp::downloadDidEnd(const Download* download, const std::string& name,
                                const std::optional<std::string>& path, const DownloadEnd& end) {
    std::erase_if(runningDownloads, [download](const auto& running) { return running.get() == download; });
    if (stopping) return;
    tellDownload(name, pathAsText(path), end);
}

void WendlowApp::tellDownload(const std::string& name, const std::optional<std::string>& path, const DownloadEnd& end) {
    if (webView) webView->callAsyncJavaScript(kDownloadScript, downloadResultPayload(name, path, end));
}

// The user's download folder, where it is a folder; else the home folder.
std::optional<std::string> WendlowApp::downloadStartFolder() const {
    return folderOrHome(platform.fileSystem.downloadFolder());
}

void WendlowApp::cancelDownloads() {
    std::deque<std::shared_ptr<Download>> waiting = std::move(waitingDownloads);
    waitingDownloads.clear();
    for (const auto& download : waiting) download->cancel();
    std::vector<std::shared_ptr<Download>> running = std::move(runningDownloads);
    runningDownloads.clear();
    for (const auto& download : running) download->cancel();
}

}  // namespace wendlow
