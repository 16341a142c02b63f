// The Linux capture reading live: a sound server of the test's own and its
// recorders, and camera nodes in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/commands.hpp"
#include "readings/linux_child.hpp"
#include "readings/own_sound_server.hpp"
#include "support/fake_machine.hpp"
#include "watch/json.hpp"
#include "watch/machine.hpp"
#include "watch/platform/linux/capture_reading.hpp"
#include "watch/platform/linux/unix_peers.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::LinuxChild;
using testing::OwnSoundServer;
using testing::Recorder;

using Clock = std::chrono::steady_clock;

// Asks `ready` every 50 ms for up to `limit`; whether it said yes.
bool eventually(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

const CaptureUse* user(const CaptureReading& reading, pid_t pid) {
    auto found = std::find_if(reading.users.begin(), reading.users.end(),
                              [&](const CaptureUse& use) { return use.pid == std::uint32_t(pid); });
    return found == reading.users.end() ? nullptr : &*found;
}

fs::path test_folder() {
    const fs::path folder = fs::temp_directory_path() /
                            ("vantrel-capture-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A camera of the test's own: its class entry with a name, and its node.
struct OwnCamera {
    explicit OwnCamera(const fs::path& folder) : root(folder) {
        fs::create_directories(root / "class" / "video0");
        std::ofstream(root / "class" / "video0" / "name") << "Test Camera\n";
        fs::create_directories(root / "dev");
        std::ofstream(node()) << "";
    }
    CaptureSources sources(const std::string& server) const {
        return {server, (root / "class").string(), (root / "dev").string()};
    }
    fs::path node() const { return root / "dev" / "video0"; }
    fs::path root;
};

// The arguments of a shell that holds `node` open until its standard input closes.
std::vector<std::string> holding(const fs::path& node) {
    return {"-c", "exec 3<\"$0\"; echo open; read line", node.string()};
}

class LiveCapture : public ::testing::Test {
  protected:
    LiveCapture() : folder_(test_folder()), server_(folder_), camera_(folder_) {}
    ~LiveCapture() override { fs::remove_all(folder_); }

    void SetUp() override { ASSERT_TRUE(server_.pid() > 0 && server_.pactl({"info"}) == 0); }

    std::unique_ptr<vantrel::LinuxCapture> capture() {
        return std::make_unique<vantrel::LinuxCapture>(camera_.sources(server_.server()),
                                                       static_cast<std::uint32_t>(::getpid()));
    }

    // The real readings with this test's capture reading.
    Machine machine(vantrel::LinuxCapture& capture) {
        Machine machine = system_machine();
        machine.read_capture_use = [&capture] { return capture.read(); };
        return machine;
    }

    fs::path folder_;
    OwnSoundServer server_;
    OwnCamera camera_;
};

std::vector<SuspiciousProcess> of_pid(const std::vector<SuspiciousProcess>& found, pid_t pid) {
    std::vector<SuspiciousProcess> mine;
    std::copy_if(found.begin(), found.end(), std::back_inserter(mine),
                 [&](const SuspiciousProcess& p) { return p.pid == std::uint32_t(pid); });
    return mine;
}

TEST_F(LiveCapture, ARecorderOfTheSpeakersIsReportedOncePerWatchWithItsProgram) {
    Recorder recorder("speakers.monitor");  // started before the watch
    auto reading = capture();
    ASSERT_TRUE(eventually([&] { return user(reading->read(), recorder.pid()); }));
    const Machine real = machine(*reading);
    for (int watch = 0; watch < 2; ++watch) {
        WatchState state;
        EXPECT_TRUE(of_pid(run_scan(state, real).suspicious, recorder.pid()).empty())
            << "the baseline";
        const std::vector<SuspiciousProcess> found =
            of_pid(run_scan(state, real).suspicious, recorder.pid());
        ASSERT_EQ(found.size(), 1u) << "watch " << watch;
        EXPECT_EQ(found[0].reason, SuspicionReason::recording_audio);
        EXPECT_EQ(found[0].name, "pacat");  // parec is pacat by another name
        EXPECT_EQ(found[0].program.path, "/usr/bin/pacat");
        EXPECT_TRUE(of_pid(run_scan(state, real).suspicious, recorder.pid()).empty())
            << "reported once";
    }
    const CaptureReading last = reading->read();
    const CaptureUse* use = user(last, recorder.pid());
    ASSERT_TRUE(use);
    EXPECT_TRUE(use->pid_checked) << "it holds a connection to the server";
}

// A push-to-talk recording between two readings still counts, once.
TEST_F(LiveCapture, AStreamThatCameAndWentBetweenTwoReadingsCountsOnce) {
    auto reading = capture();
    LinuxChild recorder(SOUND_RECORDER_PATH, {"cable"});
    ASSERT_TRUE(recorder.wait_for_line("ready"));
    EXPECT_FALSE(user(reading->read(), recorder.pid()));
    ASSERT_TRUE(recorder.write_text("record 500\n"));
    ASSERT_TRUE(recorder.wait_for_line("stopped"));
    // The server has removed the stream, and the watch has heard it (the
    // current streams leave out those that ended), without a reading taking.
    ASSERT_TRUE(server_.wait_for_recording_streams(0));
    ASSERT_TRUE(eventually([&] { return reading->audio().current().recorders.empty(); }));
    CaptureReading after;
    ASSERT_TRUE(eventually([&] {
        after = reading->read();
        return user(after, recorder.pid()) != nullptr;
    })) << "the ended stream";
    const CaptureUse* use = user(after, recorder.pid());
    EXPECT_TRUE(use->recording_audio);
    EXPECT_TRUE(use->pid_checked);
    EXPECT_FALSE(user(reading->read(), recorder.pid())) << "counted once";
}

// A client that opens and closes stream after stream between two readings
// leaves one entry for its pid, however many streams it made.
TEST_F(LiveCapture, ManyStreamsThatCameAndWentBetweenTwoReadingsLeaveOneEntry) {
    PulseWatch watch(server_.server());
    ASSERT_TRUE(watch.wait_settled(std::chrono::seconds(10)));
    LinuxChild recorder(SOUND_RECORDER_PATH, {"cable"});
    ASSERT_TRUE(recorder.wait_for_line("ready"));
    constexpr int STREAMS = 200;
    std::string lines;
    for (int i = 0; i < STREAMS; ++i) {
        lines += "record 1\n";
    }
    ASSERT_TRUE(recorder.write_text(lines));
    for (int i = 0; i < STREAMS; ++i) {
        ASSERT_TRUE(recorder.wait_for_line("stopped")) << i;
    }
    ASSERT_TRUE(server_.wait_for_recording_streams(0));
    ASSERT_TRUE(eventually([&] { return watch.current().recorders.empty(); }));
    const std::vector<AudioRecorder> taken = watch.take().recorders;
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(),
                            [&](const AudioRecorder& r) { return r.pid == recorder.pid(); }),
              1);
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(LiveCapture, AForgedClaimIsCheckedAndNotLost) {
    LinuxChild bystander(MEMORY_HOG_PATH, {"0"});  // runs, holds no connection
    Recorder honest("cable");
    Recorder claims_bystander("cable", std::to_string(bystander.pid()));
    Recorder claims_nobody("cable", "4194304");  // above any pid the kernel hands out
    auto reading = capture();
    CaptureReading seen;
    ASSERT_TRUE(eventually([&] {
        seen = reading->read();
        return user(seen, honest.pid()) && user(seen, bystander.pid()) &&
               seen.unattributed_recordings == 1;
    })) << "users "
        << seen.users.size() << ", unattributed " << seen.unattributed_recordings;
    EXPECT_TRUE(user(seen, honest.pid())->pid_checked);
    EXPECT_FALSE(user(seen, bystander.pid())->pid_checked);
    EXPECT_FALSE(user(seen, claims_bystander.pid())) << "the recorder's real pid is not told";
    WatchState state;
    run_scan(state, machine(*reading));
    EXPECT_EQ(state.unattributed_recordings, 1u) << "the watch counts the claim of nobody";
}

TEST_F(LiveCapture, TheNullSourceIsAVirtualMicrophoneAndTheMonitorIsNone) {
    auto reading = capture();
    const std::vector<MicrophoneInfo> expected = {{"Null Input", true}};
    EXPECT_TRUE(eventually([&] { return reading->microphones() == expected; }));
}

// What tells a PipeWire pulse server's own pid, which its clients carry as
// their secure pid, from a native client's.
TEST_F(LiveCapture, TheListenerOfTheServersSocketIsTheServer) {
    EXPECT_EQ(listener_pid(server_.socket()), static_cast<std::uint32_t>(server_.pid()));
    EXPECT_EQ(listener_pid((folder_ / "none").string()), std::nullopt);
    ASSERT_EQ(::kill(server_.pid(), SIGSTOP), 0);
    EXPECT_EQ(listener_pid(server_.socket()), static_cast<std::uint32_t>(server_.pid()))
        << "a stopped server's credentials are the kernel's to give";
    ::kill(server_.pid(), SIGCONT);
}

// How long a stopped server stays stopped while a scan runs: a scan that
// waited for it would last that long.
constexpr std::chrono::seconds RESUME_AFTER{15};

TEST_F(LiveCapture, AStoppedServerHoldsNoReadingAndAKilledOneIsReadAgainWhenBack) {
    Recorder first("cable");
    auto reading = capture();
    ASSERT_TRUE(eventually([&] { return user(reading->read(), first.pid()); }));
    const Machine real = machine(*reading);
    WatchState state;
    run_scan(state, real);

    // The same scan with the server answering, for comparison on a machine
    // that may be loaded.
    const auto scan_once = [&] {
        const auto started = Clock::now();
        run_scan(state, real);
        reading->read();
        reading->microphones();
        return Clock::now() - started;
    };
    const auto usual = scan_once();

    ASSERT_EQ(::kill(server_.pid(), SIGSTOP), 0);
    // A reading that waited for the server would wait until this goes on.
    std::mutex resume_mutex;
    std::condition_variable resume_now;
    bool scanned = false;
    std::thread resume([&] {
        std::unique_lock lock(resume_mutex);
        resume_now.wait_for(lock, RESUME_AFTER, [&] { return scanned; });
        ::kill(server_.pid(), SIGCONT);
    });
    Recorder stuck("cable");  // its connection waits for the stopped server
    const auto stopped = scan_once();
    {
        std::lock_guard lock(resume_mutex);
        scanned = true;
    }
    resume_now.notify_all();
    resume.join();
    // Generous for a loaded machine, and far below the wait for the server.
    EXPECT_LT(stopped, 4 * usual + std::chrono::seconds(3))
        << "usual " << std::chrono::duration_cast<std::chrono::milliseconds>(usual).count()
        << " ms";

    server_.stop();
    EXPECT_TRUE(eventually([&] {
        const CaptureReading now = reading->read();
        return now.users.empty() && now.unattributed_recordings == 0 &&
               reading->microphones().empty();
    })) << "nothing is reported while there is no server";

    ASSERT_TRUE(server_.start());
    Recorder later("speakers.monitor");
    EXPECT_TRUE(eventually([&] { return user(reading->read(), later.pid()); },
                           PulseWatch::RETRY_LONGEST * 2))
        << "connected again";
    EXPECT_TRUE(eventually([&] {
        return reading->microphones() == std::vector<MicrophoneInfo>{{"Null Input", true}};
    }));
}

TEST_F(LiveCapture, MicrophonesComeOutOfGetMachineAndASecondOneGivesOneChange) {
    const shell::AppHandle app(std::make_shared<shell::StateRegistry>(),
                               std::make_shared<const shell::EventSink>(
                                   [](std::string_view, const Json&) { return true; }));
    // The program's own reading, which finds the server through PULSE_SERVER.
    std::optional<shell::CommandReply> reply;
    EXPECT_TRUE(eventually([&] {
        reply = dispatch_command_on(system_machine(), {"get_machine", Json::object(), app});
        return reply && reply->ok && !reply->value["microphones"].empty();
    }));
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(to_compact_text(reply->value["microphones"]),
              R"([{"name":"Null Input","virtual":true}])");

    // The real readings at the loop's 2 s, by a scripted clock, so that the
    // record is read at its usual cadence.
    Machine real = system_machine();
    std::uint64_t clock = 0;
    real.monotonic_millis = [&clock] { return clock += 2'000; };
    WatchState state;
    std::uint64_t changes = 0;
    run_scan(state, real);
    ASSERT_EQ(server_.pactl({"load-module", "module-null-source", "source_name=second",
                             "description=Second"}),
              0);
    ASSERT_TRUE(eventually([] { return system_capture().microphones().size() == 2; }))
        << "the program's reading hears of the second one";
    std::optional<MachineRecord> changed;
    for (std::uint64_t scan = 0; scan < 3 * testing::SCANS_PER_MACHINE_READING; ++scan) {
        if (std::optional<MachineRecord> change = run_scan(state, real).machine_change) {
            ++changes;
            changed = change;
        }
    }
    EXPECT_EQ(changes, 1u);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->microphones,
              (std::vector<MicrophoneInfo>{{"Null Input", true}, {"Second", true}}));
}

TEST_F(LiveCapture, AHolderOfACameraNodeIsUsingTheCameraUntilItClosesIt) {
    auto reading = capture();
    const Machine real = machine(*reading);
    WatchState state;
    run_scan(state, real);
    std::optional<LinuxChild> holder;
    holder.emplace("/bin/sh", holding(camera_.node()));
    ASSERT_TRUE(holder->wait_for_line("open"));
    const pid_t pid = holder->pid();
    const std::vector<SuspiciousProcess> found = of_pid(run_scan(state, real).suspicious, pid);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].reason, SuspicionReason::using_camera);
    const std::uint64_t searches = reading->cameras().searches();
    for (int scan = 0; scan < 3; ++scan) {
        run_scan(state, real);
    }
    EXPECT_EQ(reading->cameras().searches(), searches) << "no open or close: no search";

    holder.reset();  // closes its input: it ends, and the node closes
    reset(state);
    run_scan(state, real);
    EXPECT_TRUE(of_pid(run_scan(state, real).suspicious, pid).empty());
    EXPECT_TRUE(reading->read().users.empty());
}

}  // namespace
}  // namespace vantrel
