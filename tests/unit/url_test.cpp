// URL components as the shell reads them: absent and empty are different things.
#include <gtest/gtest.h>

#include "platform/Url.h"

namespace wendlow {
namespace {

// Each component is an optional, so EXPECT_FALSE here means "not present", and a present but empty
// string would fail it. In the second URL the ":" before "@" yields an empty user and password,
// and the bare "?" and "#" an empty query and fragment.
TEST(Url, TellsAbsentFromEmptyComponents) {
    auto plain = Url::parse("http://127.0.0.1:8000/");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->query());
    EXPECT_FALSE(plain->fragment());
    EXPECT_FALSE(plain->user());
    EXPECT_FALSE(plain->password());

    auto empty = Url::parse("http://:@127.0.0.1:8000/?#");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->query(), "");
    EXPECT_EQ(empty->fragment(), "");
    EXPECT_EQ(empty->user(), "");
    EXPECT_EQ(empty->password(), "");
}

// Code that compares schemes has to allow for upper case, because parsing doesn't lower it. A
// missing port stays absent and isn't filled in with the scheme's default.
TEST(Url, KeepsTheSchemeAsWrittenAndThePortOptional) {
    auto upper = Url::parse("HTTP://127.0.0.1/");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->scheme(), "HTTP");
    EXPECT_FALSE(upper->port());
    EXPECT_FALSE(Url::parse("not a url"));
    EXPECT_FALSE(Url::parse(""));
    EXPECT_FALSE(Url::parse("/relative/path"));
    // GLib parses this but cannot write it back; it is no URL for the shell, and no crash.
    EXPECT_FALSE(Url::parse("t:22/..//"));
}

// Exactly one slash joins the parts whether or not the base ends in one. Slashes inside the
// component are kept, so several path segments can be added in one call.
TEST(Url, AppendsAPathComponentWithoutDoublingTheSlash) {
    auto base = Url::parse("http://127.0.0.1:9/");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->appendingPathComponent("api/startup-probe/abc").text(), "http://127.0.0.1:9/api/startup-probe/abc");
    auto noSlash = Url::parse("http://127.0.0.1:9/dir");
    ASSERT_TRUE(noSlash);
    EXPECT_EQ(noSlash->appendingPathComponent("x").text(), "http://127.0.0.1:9/dir/x");
}

TEST(Url, FilePathUndoesPercentEncodingAndDropsTheTrailingSeparator) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    for (const Case& c :
         {Case{"file:///home/u/%E9%9F%B3%E6%95%88/", "/home/u/音效"},
          Case{"file:///tmp/TESKAR%20%E9%80%89%E5%8C%BA.wav", "/tmp/TESKAR 选区.wav"}, Case{"file:///", "/"},
          Case{"http://127.0.0.1:9/a", std::nullopt}, Case{"sftp://host/a", std::nullopt}}) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->filePath(), c.path) << c.url;
    }
}

// A bare "#" or "?" is enough to make two URLs unequal, in keeping with absent and empty being
// different.
TEST(Url, EqualityIsWholeUrl) {
    EXPECT_EQ(*Url::parse("http://127.0.0.1:9/"), *Url::parse("http://127.0.0.1:9/"));
    EXPECT_FALSE(*Url::parse("http://127.0.0.1:9/") == *Url::parse("http://127.0.0.1:9/#"));
    EXPECT_FALSE(*Url::parse("http://127.0.0.1:9/") == *Url::parse("http://127.0.0.1:9/?"));
    EXPECT_FALSE(*Url::parse("http://127.0.0.1:9/") == *Url::parse("http://127.0.0.1:9/x"));
}

}  // namespace
}  // namespace wendlow
