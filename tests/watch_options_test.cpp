/*
 * Table-driven tests of parse_watch_options. Each argument list is parsed, and describe turns the
 * resulting WatchOptions or UsageError into one string compared with the expected text. The cases
 * fix the defaults (2000 ms and no scan limit) and the interval bounds (1 to 86,400,000 ms). They
 * accept scans up to the largest 64-bit unsigned value and refuse zero, signs, spaces, trailing
 * characters, overflow, empty or missing values, --once together with --scans, the "=" form and
 * stray words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch_options.hpp"

namespace vantrel {
namespace {

struct OptionsCase {
    std::vector<std::string_view> args;
    // Expected interval and scans ("-" forever), once; or the error's start.
    std::string expected;
};

// Renders an error as "error: " plus its message, and otherwise as the interval in ms, the scan
// count or "-" when there is none, then " once" and " help" for the flags that are set. For
// example, --once --interval-ms 10 gives "10 - once".
std::string describe(const std::variant<WatchOptions, UsageError>& parsed) {
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        return "error: " + error->message;
    }
    const WatchOptions& options = std::get<WatchOptions>(parsed);
    return std::to_string(options.interval.count()) + " " +
           (options.scans ? std::to_string(*options.scans) : "-") + (options.once ? " once" : "") +
           (options.help ? " help" : "");
}

class WatchOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(WatchOptionsTest, ParsesOrRefuses) {
    EXPECT_EQ(describe(parse_watch_options(GetParam().args)), GetParam().expected);
}

// Cases are named by their index because gtest test names allow only letters, digits and
// underscores, which the argument strings do not keep to.
INSTANTIATE_TEST_SUITE_P(
    Args, WatchOptionsTest,
    ::testing::Values(
        OptionsCase{{}, "2000 -"}, OptionsCase{{"--interval-ms", "250", "--scans", "3"}, "250 3"},
        OptionsCase{{"--once", "--interval-ms", "10"}, "10 - once"},
        OptionsCase{{"--help"}, "2000 - help"},
        OptionsCase{{"--scans", "18446744073709551615"}, "2000 18446744073709551615"},
        OptionsCase{{"--interval-ms", "86400000"}, "86400000 -"},
        OptionsCase{{"--interval-ms", "86400001"},
                    "error: invalid value for --interval-ms: '86400001'"},
        OptionsCase{{"--interval-ms", "0"}, "error: invalid value for --interval-ms: '0'"},
        OptionsCase{{"--scans", "0"}, "error: invalid value for --scans: '0'"},
        OptionsCase{{"--scans", "-1"}, "error: invalid value for --scans: '-1'"},
        OptionsCase{{"--scans", "+1"}, "error: invalid value for --scans: '+1'"},
        OptionsCase{{"--scans", " 1"}, "error: invalid value for --scans: ' 1'"},
        OptionsCase{{"--scans", "1x"}, "error: invalid value for --scans: '1x'"},
        OptionsCase{{"--scans", "18446744073709551616"},
                    "error: invalid value for --scans: '18446744073709551616'"},
        OptionsCase{{"--scans", ""}, "error: invalid value for --scans: ''"},
        OptionsCase{{"--scans"}, "error: --scans needs a number"},
        OptionsCase{{"--once", "--scans", "2"}, "error: --once and --scans exclude each other"},
        OptionsCase{{"--interval-ms=5"}, "error: unknown option '--interval-ms=5'"},
        OptionsCase{{"extra"}, "error: unknown option 'extra'"}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

}  // namespace
}  // namespace vantrel
