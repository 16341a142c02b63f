// The readings against the real /proc of this machine.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "readings/linux_child.hpp"
#include "readings/live_readings.hpp"
#include "support/fake_machine.hpp"
#include "watch/platform/linux/process_table.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::find_process;
using testing::LinuxChild;
using testing::MiB;
using testing::open_descriptors;
using testing::OpenDescriptors;
using testing::take_every_reading;

// Started as "Memory_Hog", so its name shows the lower-casing.
LinuxChild start_memory_hog(int mib) {
    return LinuxChild(MEMORY_HOG_PATH, {std::to_string(mib)});
}

TEST(LinuxSnapshot, HoldsTheOwnProcessByItsExecutableName) {
    const std::optional<ProcessInfo> self = find_process(snapshot_processes(), ::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->name, "linux_readings_tests");
}

TEST(LinuxSnapshot, ListsProcessesOnlyNotTheirOtherThreads) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> thread_ids;
    bool done = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            thread_ids.push_back(static_cast<std::uint32_t>(::syscall(SYS_gettid)));
            changed.notify_all();
            changed.wait(lock, [&] { return done; });
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return thread_ids.size() == 3; });
    }
    const std::vector<ProcessInfo> processes = snapshot_processes();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(find_process(processes, ::getpid()));
    for (std::uint32_t tid : thread_ids) {
        EXPECT_FALSE(find_process(processes, tid)) << "thread " << tid << " listed as a process";
    }
}

TEST(LinuxSnapshot, AChildAppearsIsMeasuredAndIsGoneOnceReaped) {
    LinuxChild child = start_memory_hog(40);
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const auto pid = static_cast<std::uint32_t>(child.pid());

    const std::optional<ProcessInfo> listed = find_process(snapshot_processes(), pid);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, "memory_hog");
    const std::optional<std::uint64_t> working_set = measure_process(pid).working_set;
    ASSERT_TRUE(working_set);
    EXPECT_GE(*working_set, 40 * MiB);

    child.close_stdin();
    ASSERT_TRUE(child.wait_for_exit_without_reaping(10'000));
    // A zombie is still listed but has no memory left to measure.
    EXPECT_TRUE(find_process(snapshot_processes(), pid));
    EXPECT_EQ(measure_process(pid).working_set, std::nullopt);

    EXPECT_EQ(child.reap(), 0);
    EXPECT_FALSE(find_process(snapshot_processes(), pid));
    EXPECT_EQ(measure_process(pid).working_set, std::nullopt);
}

// A folder of the test's own beside the memory hog (the build tree, where
// programs may run), removed however the test ends.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::path(MEMORY_HOG_PATH).parent_path() / "names-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

TEST(LinuxSnapshot, LowersANonAsciiExecutableNameByTheFullUnicodeMapping) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // Capital sigma at the end of the word: final small sigma.
    const std::filesystem::path copy = folder.path / "\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3";
    std::filesystem::copy_file(MEMORY_HOG_PATH, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    LinuxChild child(copy.string(), {"0"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const std::optional<ProcessInfo> listed =
        find_process(snapshot_processes(), static_cast<std::uint32_t>(child.pid()));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2");
}

// One read of stat gives the parent, the start time and the resident set.
TEST(LinuxSnapshot, ListsParentStartTimeAndResidentSetOfAChild) {
    LinuxChild child = start_memory_hog(40);
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    const std::vector<ProcessInfo> processes = snapshot_processes();
    const std::optional<ProcessInfo> listed = find_process(processes, pid);
    const std::optional<ProcessInfo> self =
        find_process(processes, static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(listed && self);
    EXPECT_EQ(listed->parent_pid, static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(listed->start_time && self->start_time);
    EXPECT_GE(*listed->start_time, *self->start_time);
    EXPECT_EQ(listed->start_time, read_start_time(pid));
    EXPECT_TRUE(listed->working_set_listed);
    ASSERT_TRUE(listed->working_set);
    EXPECT_GE(*listed->working_set, 40 * MiB);
    // The hog touches nothing more once ready: statm's reading agrees, up to
    // the per-CPU parts of the counters that recent kernels add in for statm alone.
    const std::optional<std::uint64_t> statm = measure_process(pid).working_set;
    ASSERT_TRUE(statm);
    EXPECT_LE(*listed->working_set, *statm);
    EXPECT_LE(*statm - *listed->working_set, 2 * MiB);
    const std::optional<ProcessInfo> kthreadd = find_process(processes, 2);
    if (kthreadd && kthreadd->name == "kthreadd") {
        EXPECT_TRUE(kthreadd->working_set_listed);
        EXPECT_EQ(kthreadd->working_set, std::nullopt);
    }
}

// The name is read once per process life, yet a process that executes
// another program is listed under the new one.
TEST(LinuxSnapshot, NamesTheProgramAProcessExecutesNext) {
    LinuxChild shell("/bin/sh", {"-c", std::string("read line; exec ") + MEMORY_HOG_PATH + " 0"});
    ASSERT_GT(shell.pid(), 0);
    const auto pid = static_cast<std::uint32_t>(shell.pid());
    std::optional<ProcessInfo> before;
    for (int i = 0; i < 200 && !(before && before->name != "memory_hog" && before->name != "");
         ++i) {
        before = find_process(snapshot_processes(), pid);
    }
    ASSERT_TRUE(before);
    EXPECT_NE(before->name, "memory_hog");
    ASSERT_TRUE(shell.write_text("go\n"));
    ASSERT_TRUE(shell.wait_for_line("ready"));
    const std::optional<ProcessInfo> after = find_process(snapshot_processes(), pid);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, "memory_hog");
    EXPECT_EQ(after->start_time, before->start_time);
}

TEST(LinuxProgram, IsTheExecutablesPathWrittenFromHome) {
    ScratchFolder home;
    ASSERT_FALSE(home.path.empty());
    std::filesystem::create_directories(home.path / "tools");
    const std::filesystem::path copy = home.path / "tools" / "Heavy Tool";
    std::filesystem::copy_file(MEMORY_HOG_PATH, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    LinuxChild child(copy.string(), {"0"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const auto pid = static_cast<std::uint32_t>(child.pid());

    const char* saved = std::getenv("HOME");
    const std::string original = saved ? saved : "";
    ::setenv("HOME", home.path.c_str(), 1);
    const ProgramInfo program = read_program(pid);
    // A home whose name is a prefix of the folder's but not the folder: no "~".
    const std::string longer_name = home.path.string();
    ::setenv("HOME", longer_name.substr(0, longer_name.size() - 1).c_str(), 1);
    const ProgramInfo elsewhere = read_program(pid);
    saved ? ::setenv("HOME", original.c_str(), 1) : ::unsetenv("HOME");

    EXPECT_EQ(program, (ProgramInfo{"~/tools/Heavy Tool", "", "", "", "", "", "", ""}));
    EXPECT_EQ(elsewhere.path, copy.string());
    EXPECT_EQ(read_executable_path(pid), copy.string());
    EXPECT_EQ(read_program(0), ProgramInfo{});
}

TEST(LinuxWorkingSet, RisesByTheMemoryTheProcessTouches) {
    const std::optional<std::uint64_t> before = measure_process(::getpid()).working_set;
    ASSERT_TRUE(before);
    constexpr std::size_t size = 40 * MiB;
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    volatile char* pages = static_cast<char*>(block);
    for (std::size_t offset = 0; offset < size; offset += 4096) {
        pages[offset] = 1;
    }
    const std::optional<std::uint64_t> after = measure_process(::getpid()).working_set;
    ::munmap(block, size);
    ASSERT_TRUE(after);
    EXPECT_GE(*after, *before + 39 * MiB);
    // ThreadSanitizer's shadow memory roughly doubles the rise; a wrong unit
    // (pages for bytes) would be off by thousands.
    EXPECT_LE(*after, *before + 120 * MiB);
}

TEST(LinuxWorkingSet, GivesNothingForProcessesThatCannotBeMeasured) {
    EXPECT_EQ(measure_process(0).working_set, std::nullopt);
    EXPECT_EQ(measure_process(4'294'967'295u).working_set, std::nullopt);  // above any pid_max
    // Kernel threads have no memory map. They are visible only outside a pid namespace.
    const std::optional<ProcessInfo> kthreadd = find_process(snapshot_processes(), 2);
    if (!kthreadd || kthreadd->name != "kthreadd") {
        GTEST_SKIP() << "no kernel threads visible here";
    }
    EXPECT_EQ(measure_process(2).working_set, std::nullopt);
}

// The listing's held files aside (one per process of the machine, where
// other programs come and go), nothing outlives the call.
TEST(LinuxReadings, OpenNoDescriptorThatOutlivesTheCall) {
    take_every_reading();  // lets any one-time set-up happen first
    const std::size_t before = open_descriptors().low;
    for (int i = 0; i < 200; ++i) {
        take_every_reading();
    }
    const OpenDescriptors after = open_descriptors();
    EXPECT_EQ(after.low, before);
    EXPECT_EQ(after.high, linux_proc::held_files(linux_proc::system_process_table()));
    EXPECT_GT(after.high, 0u) << "the listing holds the files of the processes it saw";
}

std::uint64_t c_library_millis() {
    std::timespec c_clock{};
    EXPECT_EQ(std::timespec_get(&c_clock, TIME_UTC), TIME_UTC);
    return static_cast<std::uint64_t>(c_clock.tv_sec) * 1000 +
           static_cast<std::uint64_t>(c_clock.tv_nsec) / 1'000'000;
}

// Bracketed by two readings of the C library's clock, so a pause of the test
// between the calls cannot make it fail.
TEST(LinuxClock, AgreesWithTheCLibraryClock) {
    const std::uint64_t before = c_library_millis();
    const std::uint64_t millis = now_millis();
    const std::uint64_t after = c_library_millis();
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
}

TEST(LinuxScan, ReportsAHeavyProcessThatStartsAfterTheBaseline) {
    WatchState state;
    const ScanResult baseline = run_scan(state, system_machine());
    EXPECT_TRUE(baseline.suspicious.empty());

    LinuxChild child = start_memory_hog(40);
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const ScanResult scan = run_scan(state, system_machine());
    auto found = std::find_if(scan.suspicious.begin(), scan.suspicious.end(),
                              [&](const SuspiciousProcess& p) {
                                  return p.pid == static_cast<std::uint32_t>(child.pid());
                              });
    ASSERT_NE(found, scan.suspicious.end());
    EXPECT_EQ(found->name, "memory_hog");
    EXPECT_EQ(found->reason, SuspicionReason::new_heavy_process);
    EXPECT_GE(found->memory_mb, 40u);
    EXPECT_EQ(found->spike_count, 0u);
    EXPECT_TRUE(found->program.path.ends_with("/Memory_Hog")) << found->program.path;
    // No process of the baseline is reported as new.
    for (const SuspiciousProcess& p : scan.suspicious) {
        const ProcessHistory* history = testing::history_of(state, p.pid);
        ASSERT_NE(history, nullptr) << p.name;
        if (history->in_baseline) {
            EXPECT_NE(p.reason, SuspicionReason::new_heavy_process) << p.name;
        }
    }
}

// Set for the test's second run, inside the pid namespace.
constexpr const char* IN_PID_NAMESPACE = "VANTREL_TEST_IN_PID_NAMESPACE";

// The test's own executable.
std::string own_executable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// A program of the baseline ends, and its pid goes to a heavy program at
// once: the watch must see a new process. Pids are handed out in turn, so
// the test runs itself again in a pid namespace of its own, where it can
// choose the next one (/proc/sys/kernel/ns_last_pid, pid_namespaces(7)).
TEST(LinuxPidReuse, ABaselinePidGivenToAHeavyProgramIsANewHeavyProcess) {
    if (std::getenv(IN_PID_NAMESPACE) == nullptr) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a pid namespace of the test's own needs root";
        }
        const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
        // A shell is the namespace's init and the test its child: pid 1 ignores
        // every signal it has no handler for (pid_namespaces(7)), so a test
        // run as pid 1 that aborts (a sanitizer's report at exit) would spin
        // instead of ending. The command after it keeps the shell from
        // executing the test in its own place.
        LinuxChild inner(
            "/usr/bin/unshare",
            {"--pid", "--fork", "--mount-proc", "/bin/sh", "-c", "\"$@\"; exit $?", "sh",
             "/usr/bin/env", std::string(IN_PID_NAMESPACE) + "=1", own_executable(),
             std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name()},
            /*merge_stderr=*/true);
        ASSERT_GT(inner.pid(), 0);
        std::string output;
        while (std::optional<std::string> line = inner.read_line()) {
            output += *line + "\n";
        }
        const int status = inner.reap();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    ASSERT_NE(::getpid(), 1) << "the test must not be the namespace's init";
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const char* name : {"Baseline Tool", "Heavy Assistant"}) {
        std::filesystem::copy_file(MEMORY_HOG_PATH, folder.path / name);
        std::filesystem::permissions(folder.path / name, std::filesystem::perms::owner_all);
    }
    // The test is about identity: no package index, no sound server, whose
    // threads would only outlive the scans.
    Machine machine = system_machine();
    machine.read_origin = nullptr;
    machine.read_capture_use = nullptr;
    WatchState state;
    pid_t pid = 0;
    {
        LinuxChild baseline((folder.path / "Baseline Tool").string(), {"0"});
        ASSERT_GT(baseline.pid(), 0);
        ASSERT_TRUE(baseline.wait_for_line("ready"));
        pid = baseline.pid();
        EXPECT_TRUE(run_scan(state, machine).suspicious.empty());
        ASSERT_TRUE(testing::history_of(state, static_cast<std::uint32_t>(pid)));
        baseline.close_stdin();
        ASSERT_TRUE(baseline.wait_for_exit_without_reaping(10'000));
        EXPECT_EQ(baseline.reap(), 0);
    }
    {
        std::ofstream last_pid("/proc/sys/kernel/ns_last_pid");
        last_pid << pid - 1;
    }
    LinuxChild heavy((folder.path / "Heavy Assistant").string(), {"40"});
    ASSERT_EQ(heavy.pid(), pid) << "the pid was not handed out again";
    ASSERT_TRUE(heavy.wait_for_line("ready"));
    const ScanResult scan = run_scan(state, machine);
    ASSERT_EQ(scan.suspicious.size(), 1u);
    const SuspiciousProcess& found = scan.suspicious.front();
    EXPECT_EQ(found.pid, static_cast<std::uint32_t>(pid));
    EXPECT_EQ(found.name, "heavy assistant");
    EXPECT_EQ(found.reason, SuspicionReason::new_heavy_process);
    EXPECT_TRUE(found.program.path.ends_with("/Heavy Assistant")) << found.program.path;
}

}  // namespace
}  // namespace vantrel
