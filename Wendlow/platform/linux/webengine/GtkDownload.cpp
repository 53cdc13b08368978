#include "platform/linux/webengine/GtkDownload.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

namespace wendlow {
namespace {

constexpr const char* kWebKitPartialSuffix = ".wkdownload";  // what WebKit writes before its own move

// A new hidden name beside `path`, of a length that fits any file name.
std::string partialPathBeside(const std::string& path) {
    GLibPtr<char> folder(g_path_get_dirname(path.c_str()));
    GLibPtr<char> random(g_uuid_string_random());
    std::string name = std::string(".") + random.get() + ".part";
    GLibPtr<char> partial(g_build_filename(folder.get(), name.c_str(), nullptr));
    return partial.get();
}

// Moves the finished file to its name. Without `replace`, never over an existing file: the
// kernel's no-replace rename, else a hard link (file systems without the first), else a
// check just before the move (file systems with neither).
bool moveIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error) {
    if (replace) {
        if (rename(from.c_str(), to.c_str()) == 0) return true;
        error = g_strerror(errno);
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = g_strerror(errno);
        return false;
    }
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP)) {
        error = g_strerror(errno);
        return false;
    }
    if (g_file_test(to.c_str(), G_FILE_TEST_EXISTS)) {
        error = g_strerror(EEXIST);
        return false;
    }
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    error = g_strerror(errno);
    return false;
}

}  // namespace

GtkDownload::GtkDownload(WebKitDownload* download, std::string suggestedName, bool mainFrame)
    : download_(retainObject(download)), name_(std::move(suggestedName)), mainFrame_(mainFrame) {
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), this);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), this);
}

GtkDownload::~GtkDownload() {
    g_signal_handlers_disconnect_by_data(download_.get(), this);
    if (!outcome_) webkit_download_cancel(download_.get());
    removePartialFiles();
}

std::string GtkDownload::url() const {
    WebKitURIRequest* request = webkit_download_get_request(download_.get());
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

void GtkDownload::writeTo(const std::string& path, bool replace, DownloadCompletion completion) {
    if (!partial_.empty()) return;
    if (outcome_) return completion(*outcome_);
    path_ = path;
    replace_ = replace;
    partial_ = partialPathBeside(path);
    completion_ = std::move(completion);
    // WebKit creates the file it is given, and fails rather than write over one.
    webkit_download_set_allow_overwrite(download_.get(), FALSE);
    webkit_download_set_destination(download_.get(), partial_.c_str());
}

void GtkDownload::cancel() {
    if (outcome_) return;
    std::shared_ptr<GtkDownload> keep = shared_from_this();
    keepAlive_ = keep;
    removePartialFiles();
    end({DownloadState::Cancelled, ""});
    webkit_download_cancel(download_.get());
}

void GtkDownload::removePartialFiles() const {
    if (partial_.empty()) return;
    unlink(partial_.c_str());
    unlink((partial_ + kWebKitPartialSuffix).c_str());
}

void GtkDownload::onFailed(WebKitDownload*, GError* error, GtkDownload* self) {
    self->removePartialFiles();
    if (self->failure_) return;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        self->failure_ = DownloadEnd{DownloadState::Cancelled, ""};
    else self->failure_ = DownloadEnd{DownloadState::Failed, error && error->message ? error->message : ""};
}

// After a failure too: WebKit's transfer is over either way.
void GtkDownload::onFinished(WebKitDownload*, GtkDownload* self) {
    std::shared_ptr<GtkDownload> keep = std::move(self->keepAlive_);
    if (self->outcome_) {
        self->removePartialFiles();
        return;
    }
    if (self->failure_) {
        self->removePartialFiles();
        return self->end(*self->failure_);
    }
    self->finish();
}

void GtkDownload::finish() {
    std::string error;
    if (partial_.empty()) return end({DownloadState::Failed, "the download had nowhere to go"});
    if (!moveIntoPlace(partial_, path_, replace_, error)) {
        removePartialFiles();
        return end({DownloadState::Failed, error});
    }
    partial_.clear();  // the file is the user's now
    end({DownloadState::Finished, ""});
}

void GtkDownload::end(const DownloadEnd& how) {
    if (outcome_) return;
    outcome_ = how;
    std::shared_ptr<GtkDownload> keep = weak_from_this().lock();  // the completion may let go of it
    DownloadCompletion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(how);
}

}  // namespace wendlow
