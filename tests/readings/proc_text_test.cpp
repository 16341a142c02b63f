#include "watch/readings/proc_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {
namespace {

constexpr std::uint64_t PAGE = 4096;

TEST(ParsePid, AcceptsOnlyDecimalPidsWithin32Bits) {
    struct Case {
        std::string_view name;
        std::optional<std::uint32_t> pid;
    } cases[] = {
        {"1", 1u},
        {"4194304", 4'194'304u},
        {"4294967295", 4'294'967'295u},
        {"4294967296", std::nullopt},  // beyond 32 bits
        {"", std::nullopt},
        {"self", std::nullopt},
        {"thread-self", std::nullopt},
        {"12a", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_pid(c.name), c.pid) << "'" << c.name << "'";
    }
}

TEST(ParseStatmResidentBytes, TakesTheSecondFieldInPages) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"1179 263 222 7 0 134 0\n", 263 * PAGE},
        {"1179 263 222 7 0 134 0", 263 * PAGE},  // no line end
        {"1179 263", 263 * PAGE},                // only the two fields that count
        {"1179 0 0 7 0 134 0\n", 0},             // mapped but nothing resident
        {"0 0 0 0 0 0 0\n", std::nullopt},       // kernel thread or zombie: no memory map
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"1179\n", std::nullopt},
        {"1179 ", std::nullopt},
        {"abc 263 222\n", std::nullopt},
        {"1179 26x3 222\n", std::nullopt},
        {"1179 -263 222\n", std::nullopt},
        {"1179 18446744073709551615 0\n", std::nullopt},              // overflows when multiplied
        {"1179 4503599627370495 0\n", 4'503'599'627'370'495 * PAGE},  // the largest that fits
        {"1179 4503599627370496 0\n", std::nullopt},                  // one page more
        {"1179 18446744073709551616 0\n", std::nullopt},  // does not even fit as a count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_statm_resident_bytes(c.text, PAGE), c.bytes) << "'" << c.text << "'";
    }
}

TEST(ParseStatComm, TakesEverythingBetweenTheFirstOpenAndTheLastCloseParenthesis) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> comm;
    } cases[] = {
        {"1 (systemd) S 0 1 1 0 -1 4194560 44061", "systemd"},
        {"42 (Web Content) S 1 42", "Web Content"},
        {"42 (a) b) R 1 42", "a) b"},
        {"42 ((sd-pam)) S 1 42", "(sd-pam)"},
        {"42 (x (y)) S 1 42", "x (y)"},
        {"42 () S 1 42", ""},
        {"42 (kworker/0:1-events) I 2 0", "kworker/0:1-events"},
        {"", std::nullopt},
        {"42 systemd S 1", std::nullopt},
        {"42 (systemd S 1", std::nullopt},
        {"42 )systemd( S 1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_stat_comm(c.text), c.comm) << "'" << c.text << "'";
    }
}

TEST(ExecutableFileName, TakesTheLastPartWithoutTheDeletedMark) {
    struct Case {
        std::string_view target;
        std::string_view name;
    } cases[] = {
        {"/usr/bin/bash", "bash"},
        {"/opt/Some App/Helper Tool", "Helper Tool"},
        {"/usr/bin/vim (deleted)", "vim"},
        {"/tmp/x (deleted) (deleted)", "x (deleted)"},  // only the kernel's own mark
        {"/tmp/(deleted)", "(deleted)"},
        {"/memfd:runner (deleted)", "memfd:runner"},
        {"relative", "relative"},
        {"/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(executable_file_name(c.target), c.name) << "'" << c.target << "'";
    }
}

}  // namespace
}  // namespace vantrel
