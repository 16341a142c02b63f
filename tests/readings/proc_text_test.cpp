/*
 * Tests the /proc text parsers and the path helpers on fixed strings. They cover pids from folder
 * names, the resident set from statm, and the name, parent, start time, resident set and thread
 * mark from stat. They also cover the last pid from loadavg, and home-relative and executable
 * names from link targets. The parsers give nothing rather than a partial value when a field is
 * missing, malformed or too large. Page counts become bytes through the page size each call is
 * given. Two real captures check that stat and statm agree, and that a thread which does not lead
 * its group is told apart by its exit signal.
 */
#include "watch/readings/proc_text.hpp"
#include "watch/readings/home_path.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {
namespace {

// The page size passed to every parser; the captures below use it too, as the virtual size check
// shows: 13729 × 4096 = 56233984.
constexpr std::uint64_t PAGE = 4096;

// Only plain digits count, so the /proc entries self and thread-self are refused, as are a sign or
// a leading space; 4294967295, which is 2^32 − 1, is the largest value taken.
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

// The second statm field is the resident page count, so 263 pages give 263 × 4096 = 1,077,248
// bytes. A first field of 0 means no memory map and gives nothing, while a mapped process with 0
// resident pages gives 0.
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
    // The bounds: 4503599627370495 is 2^52 − 1, and times 4096 (2^12) it gives 2^64 − 4096, the
    // last product that fits in 64 bits. One page more is exactly 2^64.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_statm_resident_bytes(c.text, PAGE), c.bytes) << "'" << c.text << "'";
    }
}

// The name may hold spaces and parentheses of its own, so only the first '(' and the last ')'
// bound it. With ')' before '(', as in ")systemd(", there is no name.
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

// Both files of one process, read one after the other while it slept after
// touching 40 MiB (Linux 6.18, 2 CPUs).
constexpr std::string_view HEAVY_STAT =
    "5625 (python3) R 5622 5622 11312 0 -1 4194304 11079 0 0 0 2 2 0 0 20 0 1 0 201756 56233984 "
    "12250 18446744073709551615 4321280 7148169 140731985718304 0 0 0 0 16781312 2 0 0 0 17 1 0 0 "
    "0 0 0 9723336 11027064 589250560 140731985725681 140731985725897 140731985725897 "
    "140731985727463 0\n";
// Its first field, 13729 pages, is the virtual size. Its second, 12287 pages, is the resident
// count that stat's field 24 gives as 12250.
constexpr std::string_view HEAVY_STATM = "13729 12287 1353 691 0 11464 0\n";

TEST(ParseStat, TakesTheResidentSetThatStatmGivesToo) {
    // Fields are counted after the name's closing parenthesis: the parent is field 4, the start
    // time field 22 and the resident pages field 24, here 12250 × 4096 bytes.
    const std::optional<StatFields> stat = parse_stat(HEAVY_STAT, PAGE);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "python3");
    EXPECT_EQ(stat->parent_pid, 5622u);
    EXPECT_EQ(stat->start_time, 201756u);
    EXPECT_EQ(stat->resident_bytes, 12250 * PAGE);
    const std::optional<std::uint64_t> statm = parse_statm_resident_bytes(HEAVY_STATM, PAGE);
    ASSERT_TRUE(statm);
    // The same count of resident pages. Recent kernels (this is 6.18) sum the per-CPU
    // parts of the counters exactly for statm while stat reads the shared part alone,
    // which can lag by a batch of pages per CPU and counter: here 37 pages.
    EXPECT_LE(*stat->resident_bytes, *statm);
    // The allowed gap works out to 192 pages; the two captures differ by 12287 − 12250 = 37.
    EXPECT_LE(*statm - *stat->resident_bytes, 3 * 32 * 2 * PAGE);
    // Field 23, the virtual size in bytes, is statm's first field in pages.
    EXPECT_EQ(56233984u, 13729 * PAGE);
}

// A name like "my (odd) tool" would shift every field if the text were split on spaces from the
// start, so counting begins after the last ')'. A text cut short before field 24, or a parent over
// 32 bits, leaves no result at all. A negative priority in field 18 does not stop the parse. A
// kernel thread, with virtual size and resident pages both 0, parses but has no resident value.
TEST(ParseStat, CountsTheFieldsFromTheLastParenthesis) {
    struct Case {
        const char* what;
        std::string_view text;
        std::optional<std::string_view> comm;
        std::uint32_t parent = 0;
        std::uint64_t start = 0;
        std::optional<std::uint64_t> resident;
    } cases[] = {
        {"a name with spaces and parentheses",
         "5125 (my (odd) tool) S 5114 5114 11312 0 -1 4194304 147 0 0 0 0 0 0 0 20 0 1 0 197995 "
         "2990080 411 18446744073709551615 94866105344000 94866105361929 140735810693904 0 0 0 0 "
         "6 0 1 0 0 17 1 0 0 0 0 0 94866105376016 94866105377280 94866168795136 140735810701728 "
         "140735810701754 140735810701754 140735810703329 0\n",
         "my (odd) tool", 5114, 197995, 411 * PAGE},
        {"a kernel thread: no memory map",
         "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 14 0 0 18446744073709551615 0 "
         "0 0 0 0 0 0 2147483647 0 1 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
         "kthreadd", 0, 14, std::nullopt},
        {"a real-time process: negative priority",
         "77 (rt) S 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 -100 0 1 0 900 4096 1 0\n", "rt", 1, 900,
         PAGE},
        {"cut short before the resident set",
         "77 (x) S 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 900 4096", std::nullopt, 0, 0,
         std::nullopt},
        {"a parent beyond 32 bits",
         "77 (x) S 4294967296 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 900 4096 1 0",
         std::nullopt, 0, 0, std::nullopt},
        {"no name", "77 x S 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 900 4096 1 0",
         std::nullopt, 0, 0, std::nullopt},
        {"empty", "", std::nullopt, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<StatFields> stat = parse_stat(c.text, PAGE);
        ASSERT_EQ(stat.has_value(), c.comm.has_value()) << c.what;
        if (stat) {
            EXPECT_EQ(stat->comm, *c.comm) << c.what;
            EXPECT_EQ(stat->parent_pid, c.parent) << c.what;
            EXPECT_EQ(stat->start_time, c.start) << c.what;
            EXPECT_EQ(stat->resident_bytes, c.resident) << c.what;
        }
    }
}

// Two tasks of one process, as /proc/PID/task/TID/stat gave them: its leader
// and another thread, whose id /proc does not list but opens all the same.
constexpr std::string_view LEADER_STAT =
    "7721 (python3) R 7719 7719 11231 0 -1 4194304 2855 6527 0 0 6 1 6 4 20 0 2 0 205725 92483584 "
    "3399 18446744073709551615 94210813186048 94210813186389 140726630405440 0 0 0 0 16781312 2 0 "
    "0 0 17 5 0 0 0 0 0 94210813197744 94210813198360 94211399671808 140726630414085 "
    "140726630414340 140726630414340 140726630416335 0\n";
// Field 38, the exit signal, is -1 here and 17 in the leader; the thread's own id, 7784, stands
// first.
constexpr std::string_view OTHER_THREAD_STAT =
    "7784 (python3) S 7719 7719 11231 0 -1 4194368 3 6527 0 0 0 0 6 4 20 0 2 0 205761 92483584 "
    "3399 18446744073709551615 94210813186048 94210813186389 140726630405440 0 0 0 0 16781312 2 1 "
    "0 0 -1 6 0 0 0 0 0 94210813197744 94210813198360 94211399671808 140726630414085 "
    "140726630414340 140726630414340 140726630416335 0\n";

// The exit signal alone marks the thread. A 0 there, -17, or a text that ends before field 38 all
// leave other_thread false, while a text ending right at the -1 still sets it. The -17 case shows
// that being negative is not enough to set the mark.
TEST(ParseStat, TellsAThreadThatDoesNotLeadItsGroupByItsExitSignal) {
    struct Case {
        const char* what;
        std::string_view text;
        bool other_thread;
    } cases[] = {
        {"the leader", LEADER_STAT, false},
        {"another thread", OTHER_THREAD_STAT, true},
        {"another thread, the text ending at field 38",
         OTHER_THREAD_STAT.substr(0, OTHER_THREAD_STAT.find(" 6 0 0 0 0 0 942")), true},
        {"a process started without an exit signal",
         "9 (x) S 1 9 9 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 5 4096 1 0 0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 6\n",
         false},
        {"an exit signal of -17",
         "9 (x) S 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 4096 1 0 0 0 "
         "0 0 0 0 0 0 0 0 0 0 -17 6\n",
         false},
        {"cut short before field 38", LEADER_STAT.substr(0, 200), false},
    };
    for (const Case& c : cases) {
        const std::optional<StatFields> stat = parse_stat(c.text, PAGE);
        ASSERT_TRUE(stat) << c.what;
        EXPECT_EQ(stat->other_thread, c.other_thread) << c.what;
    }
}

// The fifth field, after a running/total pair such as 10/242, is the last pid handed out; it has
// the same 32-bit bound as parse_pid.
TEST(ParseLoadavgLastPid, TakesTheFifthField) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> last_pid;
    } cases[] = {
        {"7.28 5.77 4.00 10/242 7835\n", 7835u},
        {"0.00 0.00 0.00 1/1 1", 1u},
        {"0.00 0.00 0.00 1/80 4194304\n", 4'194'304u},
        {"0.00 0.00 0.00 1/80 4294967296\n", std::nullopt},
        {"0.00 0.00 0.00 1/80\n", std::nullopt},
        {"0.00 0.00 0.00 1/80 x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_loadavg_last_pid(c.text), c.last_pid) << "'" << c.text << "'";
    }
}

// A trailing slash on the home folder is dropped, and the home must end at a whole folder name, so
// /home/alice is not under /home/al. A home of / or an empty one rewrites nothing, and text after
// the path, such as the deleted mark, is kept.
TEST(PathFromHome, WritesOnlyPathsInsideTheHomeFolderFromTilde) {
    struct Case {
        std::string_view path;
        std::string_view home;
        std::string_view written;
    } cases[] = {
        {"/home/al/tools/x", "/home/al", "~/tools/x"},
        {"/home/al/tools/x", "/home/al/", "~/tools/x"},
        {"/home/al", "/home/al", "~"},
        {"/home/alice/tools/x", "/home/al", "/home/alice/tools/x"},
        {"/usr/bin/x", "/home/al", "/usr/bin/x"},
        {"/usr/bin/x", "/", "/usr/bin/x"},
        {"/usr/bin/x", "", "/usr/bin/x"},
        {"", "/home/al", ""},
        {"/home/al/x (deleted)", "/home/al", "~/x (deleted)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_from_home(c.path, c.home), c.written) << c.path << " in " << c.home;
    }
}

// Only one trailing " (deleted)", space included, is removed. A name that is itself "(deleted)"
// therefore stays whole, and a doubled mark keeps its first copy. A target ending in / gives an
// empty name.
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
