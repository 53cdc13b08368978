#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wendlow {

// A parsed URL (GUri underneath). Absent and empty components are told apart:
// "http://127.0.0.1:8000/?" has an empty query, "http://127.0.0.1:8000/" none.
class Url {
public:
    // Nothing when the text is not an absolute URL.
    static std::optional<Url> parse(std::string_view text);

    const std::string& text() const { return text_; }
    const std::optional<std::string>& scheme() const { return scheme_; }
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<int>& port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }

    // Appends one path component, adding no slash when the path already ends in one.
    Url appendingPathComponent(std::string_view component) const;

    // The local path of a file: URL, percent-encoding undone, without a trailing separator
    // ("/" stays "/"). Nothing for any other URL.
    std::optional<std::string> filePath() const;

    // Whole-URL equality.
    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::optional<std::string> scheme_, host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_, fragment_, user_, password_;
};

// Where a URL leads, and nothing else: scheme (as written), user, password, host and port.
// Path, query and fragment are not looked at, so malformed percent-encoding there ("/x%zz",
// "?q=100%") does not stop a URL from being judged by where it leads.
struct UrlAuthority {
    std::optional<std::string> scheme, user, password, host;
    std::optional<int> port;

    // Nothing when the text is not an absolute URL, or its authority cannot be read.
    static std::optional<UrlAuthority> parse(std::string_view text);
};

// The path of a hierarchical URL exactly as written, percent-encoding and dot segments
// untouched: what lies after "scheme://authority" up to "?" or "#". Nothing when the text
// has no authority.
std::optional<std::string_view> pathAsWritten(std::string_view text);

}  // namespace wendlow
