/*
 * Table-driven GoogleTest checks of the URL helpers: how origin_of splits an address into scheme,
 * host and port; how has_origin compares an address with one origin; how serialise_origin writes
 * an origin back out; and which addresses is_file_address and is_browser_address accept. It also
 * checks how resolve_app_url joins a page name to a base address. The parameterised suites run one
 * test body per table row, and the plain tests loop over arrays of pairs. Every expectation prints
 * the URL, so a failing row names itself.
 */
#include "shell/access/page_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vantrel::shell {
namespace {

// An expected nullopt means origin_of must refuse the address: a non-web scheme, an empty or
// missing host, a port outside 0..65535, or a space, percent escape, backslash or newline in the
// authority.
struct OriginCase {
    const char* url;
    std::optional<Origin> origin;
};

// Empty fixture, needed only so that TEST_P and INSTANTIATE_TEST_SUITE_P can bind the case type.
class OriginOf : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginOf, MatchesTheWebsRules) {
    // The comparison is between std::optional values, so a row fails on presence as well as on any
    // one of the three fields.
    const auto& [url, expected] = GetParam();
    EXPECT_EQ(origin_of(url), expected) << url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OriginOf,
    ::testing::Values(
        OriginCase{"https://interview.kestrova.example/",
                   Origin{"https", "interview.kestrova.example", 443}},
        OriginCase{"https://interview.kestrova.example",
                   Origin{"https", "interview.kestrova.example", 443}},
        OriginCase{"HTTPS://Interview.Kestrova.EXAMPLE/Path?q#f",
                   Origin{"https", "interview.kestrova.example", 443}},
        OriginCase{"https://interview.kestrova.example:443/x",
                   Origin{"https", "interview.kestrova.example", 443}},
        OriginCase{"https://interview.kestrova.example:8443/",
                   Origin{"https", "interview.kestrova.example", 8443}},
        OriginCase{"http://localhost:3000/", Origin{"http", "localhost", 3000}},
        OriginCase{"http://localhost/", Origin{"http", "localhost", 80}},
        OriginCase{"http://localhost:/", Origin{"http", "localhost", 80}},
        OriginCase{"http://127.0.0.1:3000/", Origin{"http", "127.0.0.1", 3000}},
        OriginCase{"http://[::1]:3000/", Origin{"http", "[::1]", 3000}},
        OriginCase{"wss://host.example/socket", Origin{"wss", "host.example", 443}},
        // Credentials belong to the authority, not the host.
        OriginCase{"https://interview.kestrova.example@evil.example/",
                   Origin{"https", "evil.example", 443}},
        OriginCase{"https://user:pw@interview.kestrova.example/",
                   Origin{"https", "interview.kestrova.example", 443}},
        OriginCase{"https://evil.example/https://interview.kestrova.example/",
                   Origin{"https", "evil.example", 443}},
        OriginCase{"https://evil.example?https://interview.kestrova.example/",
                   Origin{"https", "evil.example", 443}},
        // Addresses that are nobody's own page.
        OriginCase{"about:blank", std::nullopt},
        OriginCase{"data:text/html,<p>x</p>", std::nullopt},
        OriginCase{"file:///etc/passwd", std::nullopt},
        OriginCase{"blob:https://interview.kestrova.example/uuid", std::nullopt},
        OriginCase{"", std::nullopt}, OriginCase{"interview.kestrova.example", std::nullopt},
        OriginCase{"https:interview.kestrova.example", std::nullopt},
        OriginCase{"https:///path", std::nullopt}, OriginCase{"https://:443/", std::nullopt},
        OriginCase{"https://host.example:65536/", std::nullopt},
        OriginCase{"https://host.example:-1/", std::nullopt},
        OriginCase{"https://host.example:8o/", std::nullopt},
        OriginCase{"https://host .example/", std::nullopt},
        OriginCase{"https://host.example\\@evil.example/", std::nullopt},
        OriginCase{"https://ho%73t.example/", std::nullopt},
        OriginCase{"https://host.example\n/", std::nullopt},
        OriginCase{"https://[::1/", std::nullopt}, OriginCase{"https://[zz::1]/", std::nullopt},
        OriginCase{"1https://host.example/", std::nullopt},
        OriginCase{"custom://host.example/", std::nullopt}));

struct SameOriginCase {
    const char* url;
    // The result expected from has_origin against the fixed development origin below.
    bool own;
};

class OwnPages : public ::testing::TestWithParam<SameOriginCase> {};

// The development build's own origin: the local server on port 3000.
TEST_P(OwnPages, OnlySchemeHostAndPortDecide) {
    // The match is exact after the host's case is folded ("LOCALHOST" matches). A trailing dot,
    // another loopback name, another scheme, or a port of 3001 or the default 80 all fail.
    const Origin own{"http", "localhost", 3000};
    EXPECT_EQ(has_origin(GetParam().url, own), GetParam().own) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    DevelopmentServer, OwnPages,
    ::testing::Values(SameOriginCase{"http://localhost:3000/", true},
                      SameOriginCase{"http://localhost:3000/any/path?x=1#y", true},
                      SameOriginCase{"http://LOCALHOST:3000/", true},
                      SameOriginCase{"http://localhost:3001/", false},
                      SameOriginCase{"http://localhost/", false},
                      SameOriginCase{"https://localhost:3000/", false},
                      SameOriginCase{"http://127.0.0.1:3000/", false},
                      SameOriginCase{"http://[::1]:3000/", false},
                      SameOriginCase{"http://localhost.:3000/", false},
                      SameOriginCase{"http://localhost.evil.example:3000/", false},
                      SameOriginCase{"https://interview.kestrova.example/", false},
                      SameOriginCase{"about:blank", false}));

// The port is dropped only when it equals the scheme's default: https with 80 keeps ":80", and
// http with 80 drops it.
TEST(SerialiseOrigin, LeavesOutDefaultPortsAsLocationOriginDoes) {
    EXPECT_EQ(serialise_origin({"https", "interview.kestrova.example", 443}),
              "https://interview.kestrova.example");
    EXPECT_EQ(serialise_origin({"http", "localhost", 3000}), "http://localhost:3000");
    EXPECT_EQ(serialise_origin({"http", "localhost", 80}), "http://localhost");
    EXPECT_EQ(serialise_origin({"https", "host.example", 80}), "https://host.example:80");
    EXPECT_EQ(serialise_origin({"http", "[::1]", 8080}), "http://[::1]:8080");
}

TEST(IsFileAddress, LocalFilesAreRecognisedWhateverTheCaseOfTheirScheme) {
    // Only the scheme decides, and its case is ignored. "file:" with nothing after it counts, but
    // "fil" does not, and neither does a host that merely contains "file".
    const std::pair<const char*, bool> cases[] = {
        {"file:///C:/Users/x/secret.txt", true},
        {"FILE://server/share", true},
        {"File:C:/x", true},
        {"file:", true},
        {"https://file.example/", false},
        {"fil", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [url, file] : cases) {
        EXPECT_EQ(is_file_address(url), file) << url;
    }
}

TEST(IsBrowserAddress, OnlyWebAddressesWithAHostGoToThePersonsBrowser) {
    // Only http and https with a non-empty host pass, so ftp, mailto, javascript and an empty
    // authority all fail. A space, a control character, a port above 65535 or a percent escape in
    // the host also rejects the whole address.
    const std::pair<const char*, bool> cases[] = {
        {"https://meet.example/room?id=1#top", true},
        {"http://localhost:3000/help", true},
        {"HTTPS://Docs.Example/", true},
        {"http://[::1]:8080/", true},
        {"https://user@host.example/", true},
        {"https:///no-host", false},
        {"https:host.example", false},
        {"ftp://files.example/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x", false},
        {"mailto:someone@example.org", false},
        {"about:blank", false},
        {"vantrel://app/", false},
        // Nothing that a launcher could read as more than one address.
        {"https://host.example/a b", false},
        {"https://host.example/\n--option", false},
        {"https://host.example:99999/", false},
        {"https://ho%73t.example/", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto& [url, browser] : cases) {
        EXPECT_EQ(is_browser_address(url), browser) << url;
    }
    // The explicit length of 23 carries the embedded NUL and the 'x' after it. A plain C string
    // would end at the NUL and test a different, valid address.
    EXPECT_FALSE(is_browser_address(std::string_view("https://host.example/\0x", 23)));
    // DEL (0x7f) is a control character too and must be refused like the newline above.
    EXPECT_FALSE(is_browser_address("https://host.example/\x7f"));
}

// "index.html" resolves to the base itself. Other names replace the base's last segment and its
// query ("app/main.html?x" becomes "app/b.html"). A leading slash still stays under the base's
// directory ("/b.html" under "/app/" gives "/app/b.html"). A base without a trailing slash gets
// one before the join.
TEST(ResolveAppUrl, IndexStandsForTheBaseAndOtherPathsAreJoined) {
    EXPECT_EQ(resolve_app_url("https://interview.kestrova.example/", "index.html"),
              "https://interview.kestrova.example/");
    EXPECT_EQ(resolve_app_url("http://localhost:3000/", "index.html"), "http://localhost:3000/");
    EXPECT_EQ(resolve_app_url("http://localhost:3000/", "settings.html"),
              "http://localhost:3000/settings.html");
    EXPECT_EQ(resolve_app_url("http://localhost:3000", "a/b.html"),
              "http://localhost:3000/a/b.html");
    EXPECT_EQ(resolve_app_url("http://localhost:3000/app/", "/b.html"),
              "http://localhost:3000/app/b.html");
    EXPECT_EQ(resolve_app_url("http://localhost:3000/app/main.html?x", "b.html"),
              "http://localhost:3000/app/b.html");
}

}  // namespace
}  // namespace vantrel::shell
