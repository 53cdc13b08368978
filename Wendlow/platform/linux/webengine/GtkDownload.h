#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/Download.h"
#include "platform/GLibHandles.h"

namespace wendlow {

// One WebKitDownload whose destination WebKit has asked for (decide-destination, answered
// later), as a platform Download.
//   writeTo: WebKit writes under a hidden name beside the chosen path (".<random>.part",
//   and its own ".wkdownload" beside that while it transfers), never over a file; once it
//   has finished, the file is moved to the chosen path, over an existing file only when
//   asked to (else the download fails and the existing file stays as it was).
//   A transfer that has ended already answers writeTo at once with its end.
//   cancel, failure, and the release of the last reference before the end: WebKit stops
//   the transfer and the hidden files are removed here at once, whether or not WebKit's
//   network process gets to remove them itself.
class GtkDownload final : public Download, public std::enable_shared_from_this<GtkDownload> {
public:
    GtkDownload(WebKitDownload* download, std::string suggestedName, bool mainFrame);
    ~GtkDownload() override;
    GtkDownload(const GtkDownload&) = delete;
    GtkDownload& operator=(const GtkDownload&) = delete;

    std::string url() const override;
    std::string suggestedName() const override { return name_; }
    bool isFromMainFrame() const override { return mainFrame_; }
    void writeTo(const std::string& path, bool replace, DownloadCompletion completion) override;
    void cancel() override;

private:
    static void onFailed(WebKitDownload* download, GError* error, GtkDownload* self);
    static void onFinished(WebKitDownload* download, GtkDownload* self);
    void finish();
    void end(const DownloadEnd& how);
    void removePartialFiles() const;

    GObjectPtr<WebKitDownload> download_;
    std::string name_;
    bool mainFrame_;
    std::string path_;     // where it goes
    std::string partial_;  // where it grows
    bool replace_ = false;
    std::optional<DownloadEnd> outcome_;  // once it has ended
    std::optional<DownloadEnd> failure_;  // WebKit's failed, before its finished
    DownloadCompletion completion_;
    // Held from a cancel until WebKit has ended the transfer, so that what it leaves behind
    // meanwhile is removed too.
    std::shared_ptr<GtkDownload> keepAlive_;
};

}  // namespace wendlow
