#pragma once

#include <functional>
#include <memory>
#include <string>

namespace wendlow {

class WebView;

// How a download ended: the whole file is where it was asked to go, or nothing of it is
// anywhere (cancelled, or failed with the engine's reason).
enum class DownloadState { Finished, Cancelled, Failed };

struct DownloadEnd {
    DownloadState state = DownloadState::Cancelled;
    std::string error;  // why it failed, in the engine's words; empty otherwise
};

using DownloadCompletion = std::function<void(const DownloadEnd& end)>;

// Something the view's page asked to save (a response meant to be saved, a link with the
// `download` attribute, the page's own blob: or data: URL), waiting to be told where to go.
// Nothing is written before writeTo.
class Download {
public:
    virtual ~Download() = default;
    // What is downloaded: a URL of the server, or a blob: or data: URL of the page.
    virtual std::string url() const = 0;
    // The file name the response or the link suggests, as the engine gives it (anything,
    // path separators included).
    virtual std::string suggestedName() const = 0;
    // False when the engine knows that a sub-frame asked for it.
    virtual bool isFromMainFrame() const = 0;
    // Writes it to `path`. The file grows under a hidden name of its own beside `path` and
    // takes the name only once it is complete, so `path` never holds part of it; an
    // existing file there is replaced only when `replace` is true (the user agreed),
    // otherwise the download fails. `completion` runs once, on the main thread, when it has
    // ended; nothing of it is left behind unless it finished.
    virtual void writeTo(const std::string& path, bool replace, DownloadCompletion completion) = 0;
    // Stops it and removes what it wrote at once; a completion of writeTo runs, cancelled.
    virtual void cancel() = 0;
};

class DownloadDelegate {
public:
    virtual ~DownloadDelegate() = default;
    // The view's page started a download. It waits, holding the transfer, until the
    // delegate calls writeTo or cancel, now or later.
    virtual void webViewDidStartDownload(WebView& webView, std::shared_ptr<Download> download) = 0;
};

}  // namespace wendlow
