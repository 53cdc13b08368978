// The web view may show only the verified local server.
#include "bridge/NavigationPolicy.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// One row of the table below. The name becomes the last part of the generated test's name, so it
// must be unique and hold only letters, digits and underscores. A target of nullopt stands for a
// request that has no URL at all, which is a different input from the empty string; the table has
// a row for each.
struct NavigationCase {
    const char* name;
    std::optional<std::string> target;
    NavigationPolicy expected;
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, FollowsTheLocalServerRule) {
    // All rows are judged against this one endpoint, so port 8765 in a row is the match and 8766
    // is the near miss.
    auto endpoint = Url::parse("http://127.0.0.1:8765/");
    EXPECT_EQ(navigationPolicy(GetParam().target, endpoint), GetParam().expected);
}

constexpr auto Allow = NavigationPolicy::Allow;
constexpr auto Cancel = NavigationPolicy::Cancel;
constexpr auto DownloadOnly = NavigationPolicy::DownloadOnly;

INSTANTIATE_TEST_SUITE_P(
    Targets, Navigation,
    ::testing::Values(NavigationCase{"Root", "http://127.0.0.1:8765/", Allow},
                      NavigationCase{"AnyPathQueryFragment", "http://127.0.0.1:8765/a/b?c=1#d", Allow},
                      NavigationCase{"NoPath", "http://127.0.0.1:8765", Allow},
                      NavigationCase{"OtherPort", "http://127.0.0.1:8766/", Cancel},
                      NavigationCase{"NoPort", "http://127.0.0.1/", Cancel},
                      NavigationCase{"Localhost", "http://localhost:8765/", Cancel},
                      NavigationCase{"OtherLoopbackSpelling", "http://127.000.000.001:8765/", Cancel},
                      NavigationCase{"Ipv6Loopback", "http://[::1]:8765/", Cancel},
                      NavigationCase{"Https", "https://127.0.0.1:8765/", Cancel},
                      NavigationCase{"UpperCaseScheme", "HTTP://127.0.0.1:8765/", Cancel},
                      NavigationCase{"AboutBlank", "about:blank", Cancel},
                      // The page's own data: saved through a `download` link, never shown.
                      NavigationCase{"Data", "data:text/html,<p>x</p>", DownloadOnly},
                      NavigationCase{"Blob", "blob:http://127.0.0.1:8765/0b4e", DownloadOnly},
                      NavigationCase{"BlobOfAnotherPort", "blob:http://127.0.0.1:8766/0b4e", Cancel},
                      NavigationCase{"BlobOfAnotherSite", "blob:https://example.com/0b4e", Cancel},
                      NavigationCase{"BlobOfAnOpaqueOrigin", "blob:null/0b4e", Cancel},
                      NavigationCase{"BlobInUpperCase", "BLOB:http://127.0.0.1:8765/0b4e", Cancel},
                      NavigationCase{"File", "file:///etc/passwd", Cancel},
                      NavigationCase{"User", "http://me@127.0.0.1:8765/", Cancel},
                      NavigationCase{"UserAndPassword", "http://me:pw@127.0.0.1:8765/", Cancel},
                      NavigationCase{"OtherSite", "https://example.com/", Cancel},
                      // Path, query and fragment are not examined, not even their escapes.
                      NavigationCase{"MalformedEscapeInPath", "http://127.0.0.1:8765/x%zz", Allow},
                      NavigationCase{"LonePercentInQuery", "http://127.0.0.1:8765/?q=100%", Allow},
                      NavigationCase{"MalformedEscapeInFragment", "http://127.0.0.1:8765/#%g1", Allow},
                      NavigationCase{"DotSegments", "http://127.0.0.1:8765/a/../b/./c", Allow},
                      NavigationCase{"MalformedEscapeElsewhere", "http://127.0.0.1:8766/x%zz", Cancel},
                      NavigationCase{"MalformedEscapeWithUser", "http://me@127.0.0.1:8765/x%zz", Cancel},
                      NavigationCase{"EscapedHost", "http://127.0.0.%31:8765/", Cancel},
                      NavigationCase{"NoUrl", std::nullopt, Cancel}, NavigationCase{"NotAUrl", "", Cancel}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Without an endpoint there is nothing to compare with, so even targets the table accepts are
// refused: the root URL is Allow there and the blob is DownloadOnly, yet both are Cancel here. The
// data target shows that downloads wait for the endpoint too.
TEST(Navigation, EverythingIsCancelledBeforeTheEndpointIsKnown) {
    for (const char* target : {"http://127.0.0.1:8765/", "about:blank", "https://example.com/", "data:,x",
                               "blob:http://127.0.0.1:8765/0b4e"})
        EXPECT_EQ(navigationPolicy(std::string(target), std::nullopt), Cancel) << target;
}

// Goes through the controller instead of calling the policy function directly. The handler must
// run once for an allowed target and once for a cancelled one, since a web view waits for exactly
// one answer to each request.
TEST_F(ControllerTest, EachDecisionCallsTheHandlerExactlyOnce) {
    launchToReady(8765);
    for (const char* target : {"http://127.0.0.1:8765/x", "http://example.com/"}) {
        // A fresh list for each target, so the size counts the calls for that target alone.
        std::vector<NavigationPolicy> decisions;
        app->decidePolicyForNavigationAction(webView(), NavigationAction{std::string(target)},
                                             [&](NavigationPolicy policy) { decisions.push_back(policy); });
        ASSERT_EQ(decisions.size(), 1u) << target;
    }
    std::vector<NavigationPolicy> decisions;
    // The loop checks only the number of calls; this checks the value. Allow can come out only if
    // the controller passed on the endpoint of the server launched on port 8765, because an
    // unknown endpoint would give Cancel.
    app->decidePolicyForNavigationAction(webView(), NavigationAction{"http://127.0.0.1:8765/"},
                                         [&](NavigationPolicy policy) { decisions.push_back(policy); });
    EXPECT_EQ(decisions, (std::vector<NavigationPolicy>{Allow}));
}

}  // namespace
}  // namespace wendlow::testing
