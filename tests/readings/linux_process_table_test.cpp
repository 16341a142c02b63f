// The listing's held files against the real /proc, and against the proc of a
// pid namespace of the test's own, where only its own processes come and go.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "readings/linux_child.hpp"
#include "readings/live_readings.hpp"
#include "readings/pid_namespace.hpp"
#include "support/captured_stdout.hpp"
#include "support/fake_machine.hpp"
#include "watch/platform/linux/process_table.hpp"
#include "watch/readings/listing_plan.hpp"

namespace vantrel {
namespace {

using linux_proc::held_files;
using linux_proc::held_processes;
using linux_proc::list_processes;
using linux_proc::ProcessTable;
using testing::CapturedStdout;
using testing::find_process;
using testing::LinuxChild;
using testing::MiB;
using testing::open_descriptors;
using testing::PidNamespace;

// The held file of a pid, -1 for none.
int held_file_of(ProcessTable& table, std::uint32_t pid) {
    // Listings may run on other threads, so the map is read under the table's mutex.
    std::lock_guard lock(table.mutex);
    auto found = table.by_pid.find(pid);
    // statm_fd is the descriptor the table holds open for that process's statm file.
    return found == table.by_pid.end() ? -1 : found->second.statm_fd;
}

// The start time as the process's own stat gives it, read apart from the table.
std::optional<std::uint64_t> start_time_in(const std::string& proc_root, int pid) {
    // A missing file leaves the text empty, so rfind below finds nothing and the result is
    // nullopt.
    std::ifstream stat(proc_root + "/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so the fields are counted
    // from the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Skipping ") " makes the first token field 3, the state. For "7 (a b) S 1 …" the stream
    // starts at "S", so the 20th token read is field 22, the start time.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 22) {
            return std::stoull(field);
        }
    }
    return std::nullopt;
}

// Start times count clock ticks: wait past one, so that two processes
// started around the wait have different ones.
void wait_past_a_clock_tick() {
    // Two ticks plus 5 ms, in whole milliseconds. At 100 ticks a second: 2 * 1000 / 100 + 5 = 25
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * 1000 / ::sysconf(_SC_CLK_TCK) + 5));
}

// Skips the test where PidNamespace could not be set up.
#define REQUIRE_NAMESPACE(ns)                                                      \
    if (!(ns).ready()) {                                                           \
        GTEST_SKIP() << "no pid namespace can be made here (needs CAP_SYS_ADMIN)"; \
    }

TEST(ProcessTable, FollowsAChildThatGrowsInStepsAndEndsWhenItExits) {
    ProcessTable table("/proc");
    LinuxChild child(MEMORY_HOG_PATH, {"8"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    (void)list_processes(table);  // its first sight: read whole
    EXPECT_EQ(held_file_of(table, pid), -1);
    // At its second sight the process gets a held statm file, at or above HELD_FILES_FLOOR.
    const std::optional<ProcessInfo> first = find_process(list_processes(table), pid);
    ASSERT_TRUE(first && first->working_set);
    const int held = held_file_of(table, pid);
    EXPECT_GE(held, linux_proc::HELD_FILES_FLOOR);
    std::uint64_t before = *first->working_set;
    for (int step = 0; step < 3; ++step) {
        // Each step asks the hog for 16 MiB more. At least 15 MiB must show, allowing for pages
        // already counted.
        ASSERT_TRUE(child.write_text("grow 16\n"));
        ASSERT_TRUE(child.wait_for_line("grown"));
        const std::optional<ProcessInfo> grown = find_process(list_processes(table), pid);
        ASSERT_TRUE(grown && grown->working_set);
        EXPECT_GE(*grown->working_set, before + 15 * MiB) << "step " << step;
        // ThreadSanitizer's shadow memory adds to the rise.
        EXPECT_LE(*grown->working_set, before + 64 * MiB) << "step " << step;
        EXPECT_EQ(grown->start_time, first->start_time);
        // An unchanged descriptor number shows that the held file was read again, not reopened.
        EXPECT_EQ(held_file_of(table, pid), held) << "the same file, read again";
        before = *grown->working_set;
    }

    // Closing its input makes the hog exit. Waiting without reaping keeps it a zombie for the next
    // listing.
    child.close_stdin();
    ASSERT_TRUE(child.wait_for_exit_without_reaping(10'000));
    // A zombie: still listed, no longer measured, and its file is closed.
    const std::optional<ProcessInfo> zombie = find_process(list_processes(table), pid);
    ASSERT_TRUE(zombie);
    EXPECT_EQ(zombie->working_set, std::nullopt);
    // A zombie has no memory to read, so its held file is closed at once, not at reaping.
    EXPECT_EQ(held_file_of(table, pid), -1);
    EXPECT_EQ(child.reap(), 0);
    EXPECT_FALSE(find_process(list_processes(table), pid));
    EXPECT_EQ(held_file_of(table, pid), -1);
}

TEST(ProcessTable, APidHandedOutAgainWhileItsFileIsHeldIsANewProcess) {
    PidNamespace ns;
    REQUIRE_NAMESPACE(ns);
    ProcessTable table(ns.proc_root());
    // Starts a waiting process inside the namespace and returns its pid there.
    const std::optional<int> old = ns.start_waiting();
    ASSERT_TRUE(old);
    const auto pid = static_cast<std::uint32_t>(*old);
    (void)list_processes(table);
    const std::optional<ProcessInfo> before = find_process(list_processes(table), pid);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->name, "linux_readings_tests");
    EXPECT_EQ(before->start_time, start_time_in(ns.proc_root(), *old));
    // Two listings in, the old process's statm is held.
    ASSERT_GE(held_file_of(table, pid), linux_proc::HELD_FILES_FLOOR);

    // Ends the old process and waits past a clock tick, so the process that takes its pid has
    // another start time.
    ASSERT_TRUE(ns.end(*old));
    wait_past_a_clock_tick();
    // Makes the namespace hand the same pid to the next process, which is the memory hog.
    ASSERT_TRUE(ns.hand_out_next(*old));
    ASSERT_EQ(ns.start_program(MEMORY_HOG_PATH, "4"), old) << "the same pid, another process";

    const std::vector<ProcessInfo> listed = list_processes(table);
    const std::optional<ProcessInfo> after = find_process(listed, pid);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, "memory_hog");
    ASSERT_TRUE(after->start_time);
    EXPECT_EQ(after->start_time, start_time_in(ns.proc_root(), *old));
    // The start time alone tells the new process from the old, since its pid and the held file's
    // slot are the same.
    EXPECT_NE(after->start_time, before->start_time);
    EXPECT_TRUE(after->working_set);
    // The old held file is dropped and the new process counts as a first sight.
    EXPECT_EQ(held_file_of(table, pid), -1) << "a first sight";
    const std::optional<ProcessInfo> held = find_process(list_processes(table), pid);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->name, after->name);
    EXPECT_EQ(held->start_time, after->start_time);
    EXPECT_GE(held_file_of(table, pid), linux_proc::HELD_FILES_FLOOR);
    // The namespace's init and the memory hog, both held.
    EXPECT_EQ(held_processes(table), listed.size()) << "the init and the new process";
}

TEST(ProcessTable, ClosesTheFileOfEveryProcessThatCameAndWent) {
    PidNamespace ns;
    REQUIRE_NAMESPACE(ns);
    ProcessTable table(ns.proc_root());
    (void)list_processes(table);
    // A fresh namespace holds only its init.
    ASSERT_EQ(list_processes(table).size(), 1u) << "the namespace's init";
    ASSERT_EQ(held_processes(table), 1u);
    ASSERT_EQ(held_files(table), 2u) << "its statm and its comm";
    // Taken once init's two files are held, so any descriptor left behind by the loop shows as a
    // difference.
    const std::size_t before = open_descriptors().total();
    // Each of the ways a process leaves the listing: reaped before the next
    // listing, a zombie at it, its pid handed to the next one.
    for (int i = 0; i < 200; ++i) {
        const std::optional<int> pid = ns.start_waiting();
        ASSERT_TRUE(pid) << i;
        (void)list_processes(table);
        ASSERT_TRUE(find_process(list_processes(table), static_cast<std::uint32_t>(*pid)));
        // Init and the child, held after two listings.
        ASSERT_EQ(held_processes(table), 2u) << i;
        switch (i % 3) {
            case 0:
                ASSERT_TRUE(ns.end(*pid));
                break;
            case 1:
                ASSERT_TRUE(ns.end(*pid, false));
                (void)list_processes(table);
                ASSERT_TRUE(ns.reap(*pid));
                break;
            case 2:
                ASSERT_TRUE(ns.end(*pid));
                ASSERT_TRUE(ns.hand_out_next(*pid));
                ASSERT_EQ(ns.start_waiting(), pid);
                (void)list_processes(table);
                (void)list_processes(table);
                ASSERT_TRUE(ns.end(*pid));
                break;
        }
        (void)list_processes(table);
    }
    // After 200 processes came and went, every file opened for them is closed.
    EXPECT_EQ(open_descriptors().total(), before);
    EXPECT_EQ(held_processes(table), 1u);
    // Releasing closes init's statm and comm, two descriptors.
    linux_proc::release_processes(table);
    EXPECT_EQ(open_descriptors().total(), before - 2);
    EXPECT_EQ(held_processes(table), 0u);
    // The first listing after release reads init as a first sight; the second holds its two files
    // again.
    EXPECT_EQ(list_processes(table).size(), 1u);
    EXPECT_EQ(list_processes(table).size(), 1u);
    EXPECT_EQ(open_descriptors().total(), before) << "opened anew";
}

// More processes than one read of the root's entries gives: a whole listing
// reads on until the end.
TEST(ProcessTable, ListsARootOfMoreEntriesThanOneReadGives) {
    PidNamespace ns;
    REQUIRE_NAMESPACE(ns);
    // 400 waiting children, more than two reads' worth of entries.
    constexpr std::size_t CHILDREN = 400;  // a read gives about 170 entries
    for (std::size_t i = 0; i < CHILDREN; ++i) {
        ASSERT_TRUE(ns.start_waiting()) << i;
    }
    ProcessTable table(ns.proc_root());
    // 401 entries: the children and init, on both listings.
    EXPECT_EQ(list_processes(table).size(), CHILDREN + 1);
    EXPECT_EQ(list_processes(table).size(), CHILDREN + 1);
    EXPECT_EQ(held_processes(table), CHILDREN + 1);
    // Both listings read the root whole.
    EXPECT_EQ(table.whole_listings, 2u) << "the namespace's proc gives no last pid";
}

// Lowers the soft limit of open descriptors for the test's own scope.
struct DescriptorLimit {
    // Saves the current limits and lowers only the soft one; the destructor restores the saved
    // ones.
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        // With the soft limit at HELD_FILES_FLOOR, no descriptor at or above the floor can be had.
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    rlimit saved{};
};

TEST(ProcessTable, ReadsTheRestAnewPastTheCapOrWithoutADescriptor) {
    struct Case {
        const char* what;
        std::size_t cap;
        bool descriptors_above_floor;
        std::size_t held;
        const char* logged;
    } cases[] = {
        {"past the cap", 2, true, 2,
         "[Readings] more processes than the 2 process files held open: those processes are "
         "read anew at every scan\n"},
        {"no descriptor above the floor", 10, false, 0,
         "[Readings] no descriptor at or above 1024 for a process file (Invalid argument): "
         "those processes are read anew at every scan\n"},
    };
    for (const Case& c : cases) {
        PidNamespace ns;
        REQUIRE_NAMESPACE(ns);
        // The second argument caps how many processes the table holds files for.
        ProcessTable table(ns.proc_root(), c.cap);
        std::vector<int> children;
        for (int i = 0; i < 3; ++i) {
            // A failed start becomes -1, which then fails as a missing child below.
            children.push_back(ns.start_waiting().value_or(-1));
        }
        // The limit is lowered only in the second case, and only after the children started.
        std::optional<DescriptorLimit> limit;
        if (!c.descriptors_above_floor) {
            limit.emplace(linux_proc::HELD_FILES_FLOOR);
        }
        // Catches what the table prints, to check it is logged once.
        CapturedStdout out;
        for (int listing = 0; listing < 3; ++listing) {
            const std::vector<ProcessInfo> listed = list_processes(table);
            EXPECT_EQ(listed.size(), 4u) << c.what;
            for (int pid : children) {
                const std::optional<ProcessInfo> child =
                    find_process(listed, static_cast<std::uint32_t>(pid));
                ASSERT_TRUE(child) << c.what;
                EXPECT_EQ(child->name, "linux_readings_tests") << c.what;
                EXPECT_EQ(child->parent_pid, 1u) << c.what;
                EXPECT_EQ(child->start_time, start_time_in(ns.proc_root(), pid)) << c.what;
                EXPECT_TRUE(child->working_set) << c.what;
            }
            // The first listing holds nothing, every process being a first sight. Later listings
            // hold up to the cap: 2 of 4 processes, or none without a descriptor above the floor.
            EXPECT_EQ(held_processes(table), listing == 0 ? 0 : c.held) << c.what;
        }
        // The message comes once, not at each of the three listings.
        EXPECT_EQ(out.text(), c.logged) << "once, whatever the listings";
        // A pid handed out again is a new process however it was read.
        ASSERT_TRUE(ns.end(children[2]));
        wait_past_a_clock_tick();
        ASSERT_TRUE(ns.hand_out_next(children[2]));
        ASSERT_EQ(ns.start_waiting(), children[2]);
        const std::optional<ProcessInfo> next =
            find_process(list_processes(table), static_cast<std::uint32_t>(children[2]));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->start_time, start_time_in(ns.proc_root(), children[2])) << c.what;
    }
}

// Where few pids were handed out since the previous listing, /proc is not
// listed: the known pids and the new ones are read, the threads among those
// left out. Retried where the machine's other programs handed out too many.
TEST(ProcessTable, ReadsTheNewPidsAloneWhereFewWereHandedOut) {
    ProcessTable table("/proc");
    // The /proc of the test's own pid namespace.
    ASSERT_TRUE(table.own_namespace);
    (void)list_processes(table);
    // The first listing reads /proc whole.
    ASSERT_EQ(table.whole_listings, 1u);
    bool read_alone = false;
    // Up to ten attempts, since other programs on the machine may hand out too many pids between
    // two listings.
    for (int attempt = 0; attempt < 10 && !read_alone; ++attempt) {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::uint32_t> thread_id;
        bool done = false;
        // A thread that stays alive through the listing, so its thread id is a live entry the
        // listing must leave out.
        std::thread thread([&] {
            std::unique_lock lock(mutex);
            thread_id = static_cast<std::uint32_t>(::gettid());
            changed.notify_all();
            changed.wait(lock, [&] { return done; });
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return thread_id.has_value(); });
        }
        LinuxChild child(MEMORY_HOG_PATH, {"0"});
        // The result is kept and asserted only after the thread is joined: an early return with a
        // joinable std::thread would end the program.
        const bool ready = child.wait_for_line("ready");
        const std::uint64_t whole_before = table.whole_listings;
        const std::vector<ProcessInfo> listed = list_processes(table);
        // An unchanged count of whole listings means this listing read the known and new pids
        // alone.
        read_alone = table.whole_listings == whole_before;
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
        ASSERT_TRUE(ready);
        const std::optional<ProcessInfo> found =
            find_process(listed, static_cast<std::uint32_t>(child.pid()));
        ASSERT_TRUE(found) << "attempt " << attempt;
        EXPECT_EQ(found->name, "memory_hog");
        EXPECT_EQ(found->parent_pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(found->start_time, start_time_in("/proc", child.pid()));
        EXPECT_TRUE(find_process(listed, static_cast<std::uint32_t>(::getpid())));
        EXPECT_FALSE(find_process(listed, *thread_id)) << "a thread listed as a process";
        // Whichever way it was read, the listing comes out in pid order.
        EXPECT_TRUE(std::is_sorted(
            listed.begin(), listed.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; }));
    }
    EXPECT_TRUE(read_alone) << "every listing read /proc whole";
}

// The root and its loadavg stay open from the first listing on, whole
// listings included: every other descriptor a listing leaves open is a held file.
TEST(ProcessTable, KeepsTheRootAndItsLoadavgOpenAcrossListings) {
    ProcessTable table("/proc");
    ASSERT_TRUE(table.own_namespace);
    (void)list_processes(table);
    // The descriptors left after the first listing that are not held files: the root, its loadavg
    // and the test's own.
    const std::size_t kept = open_descriptors().total() - held_files(table);
    // Three rounds of WHOLE_LISTING_EVERY listings include whole listings, which must not open or
    // close the root either.
    for (int listing = 0; listing < 3 * static_cast<int>(WHOLE_LISTING_EVERY); ++listing) {
        ASSERT_FALSE(list_processes(table).empty());
        EXPECT_EQ(open_descriptors().total() - held_files(table), kept) << listing;
    }
    EXPECT_GE(table.whole_listings, 3u);
}

// The loop and a page command may list at once: each listing sees every
// process, and the table holds one file for each (ThreadSanitizer checks the rest).
TEST(ProcessTable, TwoThreadsListAtOnce) {
    // One table shared by two threads that each list it 50 times.
    ProcessTable table("/proc");
    LinuxChild child(MEMORY_HOG_PATH, {"0"});
    ASSERT_TRUE(child.wait_for_line("ready"));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::atomic<int> missing = 0;
    const auto lister = [&] {
        for (int i = 0; i < 50; ++i) {
            const std::vector<ProcessInfo> listed = list_processes(table);
            // Counts the listings from either thread that missed the child or the test itself.
            missing += find_process(listed, pid) && find_process(listed, self) ? 0 : 1;
        }
    };
    std::thread other(lister);
    lister();
    other.join();
    EXPECT_EQ(missing, 0);
    // Two listings at once still leave one held file for the child.
    EXPECT_GE(held_file_of(table, pid), linux_proc::HELD_FILES_FLOOR);
}

// An exec between two programs of the same code size leaves statm as it
// was; the command name, read for one held process in NAME_CHECK_EVERY at
// every listing, tells.
TEST(ProcessTable, NamesAnotherProgramOfTheSameSizeWithinTheNameChecksRound) {
    // canonical, so the copy's path compares equal to what the process's exe link gives.
    const std::filesystem::path folder =
        std::filesystem::canonical(std::filesystem::path(MEMORY_HOG_PATH).parent_path());
    // The capital letters check lowering, and the pid keeps runs at once apart.
    const std::filesystem::path copy = folder / ("Same_Size_" + std::to_string(::getpid()));
    // A copy of /bin/sh, so after the exec the shell runs the same code and its statm stays as it
    // was.
    std::filesystem::copy_file("/bin/sh", copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // Removes the copy however the test ends.
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove(path); }
    } removed{copy};

    ProcessTable table("/proc");
    // The shell waits for one line, then executes the copy, which waits for a line of its own.
    LinuxChild shell("/bin/sh", {"-c", "read line; exec " + copy.string() + " -c 'read line'"});
    ASSERT_GT(shell.pid(), 0);
    const auto pid = static_cast<std::uint32_t>(shell.pid());
    (void)list_processes(table);
    std::optional<ProcessInfo> listed = find_process(list_processes(table), pid);
    ASSERT_TRUE(listed);
    // The shell's statm is held before the exec, so the change must come from the name check, not
    // a first read.
    ASSERT_GE(held_file_of(table, pid), 0) << "held before it executes the copy";
    const std::string first_name = listed->name;
    ASSERT_NE(first_name, copy.filename().string());
    ASSERT_TRUE(shell.write_text("go\n"));
    // Until the copy runs: its exe link names it.
    const std::filesystem::path exe = "/proc/" + std::to_string(pid) + "/exe";
    // Polls up to 500 times, 2 ms apart, until the exe link names the copy.
    for (int i = 0; i < 500 && std::filesystem::read_symlink(exe) != copy; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(std::filesystem::read_symlink(exe), copy) << "the copy never ran";
    // The expected name: the copy's file name, lowered letter by letter in ASCII.
    std::string lower = copy.filename().string();
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::uint32_t listings = 0;
    // At most NAME_CHECK_EVERY listings, a round in which each held process's command name is
    // checked once.
    while (listings < linux_proc::NAME_CHECK_EVERY && listed && listed->name != lower) {
        listed = find_process(list_processes(table), pid);
        ++listings;
    }
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, lower) << "after " << listings << " listings";
    (void)shell.write_text("done\n");
}

}  // namespace
}  // namespace vantrel
