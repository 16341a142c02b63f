/*
 * Checks load_error_page, which builds an HTML page for a failed navigation from the failed
 * address, a LoadFailure reason and the address a Try again button returns to. Each reason has its
 * own wording from load_failure_text, the failed address appears once, and no {{ template mark is
 * left. Any text taken from the failure is HTML-escaped, braces included, so it can neither add
 * markup nor be filled in as a mark. Very long addresses are cut at MAX_SHOWN_ADDRESS_BYTES on a
 * character boundary.
 */
#include "shell/host/load_error_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::shell {
namespace {

// Overlapping matches count too, since each search restarts one byte after the last hit; for
// example, "aa" in "aaa" counts 2.
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

TEST(LoadErrorPage, GivesTheAddressTheReasonInWordsAndATryAgainButton) {
    struct Case {
        LoadFailure failure;
        const char* words;
    };
    for (const Case& c : {Case{LoadFailure::no_connection, "no connection"},
                          Case{LoadFailure::certificate, "certificate"},
                          Case{LoadFailure::server_error, "server sent an answer"},
                          Case{LoadFailure::other, "could not be loaded"}}) {
        const std::string page =
            load_error_page("http://localhost:3000/room/7", c.failure, "http://localhost:3000/");
        SCOPED_TRACE(page);
        EXPECT_NE(page.find(c.words), std::string::npos);
        EXPECT_NE(page.find(std::string(load_failure_text(c.failure))), std::string::npos);
        EXPECT_EQ(count(page, "http://localhost:3000/room/7"), 1u);
        EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
        EXPECT_NE(page.find("data-address=\"http://localhost:3000/\""), std::string::npos);
        EXPECT_EQ(page.find("{{"), std::string::npos) << "a mark left unfilled";
    }
    // Each reason has words of its own.
    EXPECT_NE(load_failure_text(LoadFailure::no_connection),
              load_failure_text(LoadFailure::certificate));
    EXPECT_NE(load_failure_text(LoadFailure::server_error), load_failure_text(LoadFailure::other));
}

TEST(LoadErrorPage, TextsFromTheFailureAreEscapedAndNeverBecomeMarkupOrScript) {
    // A failed address is whatever the page or a redirect asked for.
    const std::string hostile =
        "https://x.example/\"><script>alert(1)</script><img src=x onerror='a'>&{{REASON}}";
    const std::string page = load_error_page(hostile, LoadFailure::other, hostile);
    EXPECT_EQ(count(page, "<script"), 1u) << page;  // the page's own only
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("onerror='"), std::string::npos);
    EXPECT_EQ(page.find("\"><"), std::string::npos);
    // The count is two because the hostile text is both the failed address and the retry address.
    // Braces become numeric references, so the {{REASON}} inside it stays plain text.
    EXPECT_EQ(count(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 2u);
    EXPECT_EQ(count(page, "&amp;&#123;&#123;REASON&#125;&#125;"), 2u);
    // A mark inside a filled-in text is not filled again.
    EXPECT_EQ(count(page, std::string(load_failure_text(LoadFailure::other))), 1u);
}

TEST(LoadErrorPage, AVeryLongAddressIsCutWithoutSplittingACharacter) {
    std::string address = "https://x.example/";
    while (address.size() < MAX_SHOWN_ADDRESS_BYTES - 1) {
        address += 'a';
    }
    address += "\xC3\xA9";  // é across the limit
    address += std::string(100000, 'b');
    const std::string page = load_error_page(address, LoadFailure::no_connection, "http://h/");
    // The page may exceed the shown cap only by its own markup, kept under 8000 bytes here, so
    // nearly all of the 100000 trailing bytes must have been dropped.
    EXPECT_LT(page.size(), MAX_SHOWN_ADDRESS_BYTES + 8000);
    EXPECT_NE(page.find("aaaa\xE2\x80\xA6"), std::string::npos) << "cut before the é";
    EXPECT_EQ(page.find('\xC3'), std::string::npos);
    EXPECT_EQ(page.find("bbbb"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::shell
