// The slow checks of who vouches for a file (a signature check hashes the
// whole file): once per file, on a worker thread of their own, waited for
// until the caller's deadline only, and kept for the next caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_start_hook.hpp"
#include "watch/background_worker.hpp"
#include "watch/file_checks.hpp"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// Holds every check until the test opens it, and tells when one has begun.
class Gate {
  public:
    void wait_for_open() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Whether a check is held at the gate now (gives up after 30 s).
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

const FileIdentity TOOL{"C:\\Tools\\tool.exe", 4096, 133'000'000'000'000'000};

// What the check says of a file: its path and size, so that each answer
// shows which file it was for.
ProgramOrigin answer_for(const FileIdentity& file) {
    ProgramOrigin origin;
    origin.signer = file.path + " " + std::to_string(file.size);
    origin.signature = "valid";
    return origin;
}

class FileChecksTest : public ::testing::Test {
  protected:
    // Counts the checks, each held at the gate when `held` is set.
    FileChecks& make(bool held, std::size_t capacity = MAX_CHECKED_FILES) {
        checks.emplace(
            [this, held](const FileIdentity& file) {
                ++runs;
                if (held) {
                    gate.wait_for_open();
                }
                return answer_for(file);
            },
            capacity);
        return *checks;
    }
    // A check held at the gate ends before the checks go.
    void TearDown() override { gate.open(); }

    static Clock::time_point soon() { return Clock::now() + std::chrono::seconds(30); }

    Gate gate;
    std::atomic<int> runs = 0;
    std::optional<FileChecks> checks;  // last: destroyed before the gate
};

TEST_F(FileChecksTest, AFileIsCheckedOnceAndAFileReplacedInPlaceAgain) {
    FileChecks& files = make(false);
    EXPECT_EQ(files.answer(TOOL, soon()), answer_for(TOOL));
    EXPECT_EQ(files.answer(TOOL, soon()), answer_for(TOOL));
    EXPECT_EQ(runs, 1) << "a second process of the same file reads nothing";

    // The same path with another size or another last write is another file.
    FileIdentity grown = TOOL;
    grown.size += 1;
    FileIdentity rewritten = TOOL;
    rewritten.last_write += 1;
    for (const FileIdentity& file : {grown, rewritten}) {
        EXPECT_EQ(files.answer(file, soon()), answer_for(file));
    }
    EXPECT_EQ(runs, 3);
    FileIdentity other = TOOL;
    other.path = "C:\\Tools\\other.exe";
    EXPECT_EQ(files.answer(other, soon()), answer_for(other));
    EXPECT_EQ(runs, 4);
}

TEST_F(FileChecksTest, ACheckStillRunningAtTheDeadlineIsUnsettledAndKeptForLater) {
    FileChecks& files = make(true);
    // A deadline already past: queued, and answered at once.
    EXPECT_EQ(files.answer(TOOL, Clock::now() - std::chrono::seconds(1)), unsettled_origin());
    ASSERT_TRUE(gate.wait_until_held());
    // While it runs, a caller waits until its deadline and not for the check.
    EXPECT_EQ(files.answer(TOOL, Clock::now() + std::chrono::milliseconds(20)), unsettled_origin());
    EXPECT_EQ(runs, 1) << "queued once however often asked";

    gate.open();
    EXPECT_EQ(files.answer(TOOL, soon()), answer_for(TOOL));
    EXPECT_EQ(files.answer(TOOL, Clock::now()), answer_for(TOOL));
    EXPECT_EQ(runs, 1);
}

TEST_F(FileChecksTest, ACheckThatThrowsIsAnEmptySettledAnswer) {
    checks.emplace([this](const FileIdentity&) -> ProgramOrigin {
        ++runs;
        throw std::runtime_error("unreadable");
    });
    EXPECT_EQ(checks->answer(TOOL, soon()), ProgramOrigin{});
    EXPECT_EQ(checks->answer(TOOL, soon()), ProgramOrigin{});
    EXPECT_EQ(runs, 1);
}

TEST_F(FileChecksTest, PastItsCapacityTheSettledAnswersAreForgotten) {
    FileChecks& files = make(false, 2);
    std::vector<FileIdentity> three(3, TOOL);
    for (std::size_t i = 0; i < three.size(); ++i) {
        three[i].size = i;
        EXPECT_EQ(files.answer(three[i], soon()), answer_for(three[i]));
    }
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(files.answer(three[2], soon()), answer_for(three[2]));
    EXPECT_EQ(runs, 3) << "the newest stays";
    EXPECT_EQ(files.answer(three[0], soon()), answer_for(three[0]));
    EXPECT_EQ(runs, 4);
}

TEST_F(FileChecksTest, CallersOnSeveralThreadsShareOneCheckPerFile) {
    FileChecks& files = make(false);
    std::vector<std::thread> callers;
    std::atomic<int> right = 0;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (std::uint64_t size = 0; size < 50; ++size) {
                FileIdentity file = TOOL;
                file.size = size;
                right += files.answer(file, soon()) == answer_for(file) ? 1 : 0;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(right, 200);
    EXPECT_EQ(runs, 50);
}

// A fatal error on the worker's thread is reported as on every other
// thread: the program's start hook has run there, with the thread's name,
// before its first job.
TEST(BackgroundWorker, ItsThreadStartsAsTheProgramsThreadsDo) {
    testing::RecordedThreadStarts hook;
    std::mutex mutex;
    std::condition_variable ran;
    std::optional<bool> hooked_first;
    std::thread::id job_thread;
    {
        BackgroundWorker worker("checks-test");
        ASSERT_TRUE(worker.post([&] {
            std::lock_guard lock(mutex);
            hooked_first = testing::RecordedThreadStarts::started_here();
            job_thread = std::this_thread::get_id();
            ran.notify_all();
        }));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            ran.wait_for(lock, std::chrono::minutes(1), [&] { return hooked_first.has_value(); }));
    }
    EXPECT_EQ(hooked_first, std::optional<bool>(true)) << "the job ran before the hook";
    const std::vector<testing::ThreadStartRecord> starts = hook.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].thread, job_thread);
    EXPECT_EQ(starts[0].name, "checks-test");
}

}  // namespace
}  // namespace vantrel
