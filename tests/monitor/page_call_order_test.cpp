// Page calls reach the commands in the order the page sent them, even when
// they pile up behind a scan that holds the state lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "monitor/commands.hpp"
#include "monitor/monitoring_loop.hpp"
#include "shell/access/page_url.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/event_relay.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "support/fake_machine.hpp"
#include "support/fake_shell.hpp"

namespace vantrel {
namespace {

constexpr const char* OWN_PAGE = "http://localhost:3000/";
const std::string TOKEN(32, 'c');

// Answers are queued for the test thread, which plays the UI thread.
class QueuedWindow : public shell::BridgeWindow {
  public:
    std::vector<std::string> scripts;

    std::string main_frame_url() const override { return OWN_PAGE; }
    void run_bridge_script(const std::string& script) override { scripts.push_back(script); }
    shell::CommandReply window_operation(shell::PageOperation, const Json&) override {
        return shell::CommandReply::error("no window");
    }
    bool post_to_ui(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        posted_.notify_all();
        return true;
    }

    // Whether no work waits.
    bool idle() {
        std::lock_guard lock(mutex_);
        return work_.empty();
    }

    // False when no work came within 5 seconds.
    bool run_one() {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, std::chrono::seconds(5),
                                  [this] { return !work_.empty(); })) {
                return false;
            }
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

// Every scan sees one process it has never seen before, of 40 MiB: a scan
// returns [] only when it is the baseline scan of a watch just started.
Machine machine_with_a_new_hog_each_scan(std::atomic<std::uint32_t>& next_pid) {
    Machine machine;
    machine.snapshot_processes = [&next_pid] {
        ProcessInfo hog;
        hog.pid = ++next_pid;
        hog.name = "hog.exe";
        return std::vector<ProcessInfo>{hog};
    };
    machine.measure_process = [](std::uint32_t) { return ProcessMeasure{40u << 20, 1}; };
    machine.list_attached_displays = [] { return std::optional(std::vector<std::string>{}); };
    machine.now_millis = [] { return std::uint64_t{1'760'000'000'000}; };
    machine.monotonic_millis = [] { return std::uint64_t{5'000}; };
    machine.list_windows = [] { return std::vector<WindowReading>{}; };
    machine.own_pid = [] { return std::uint32_t{1}; };
    machine.read_machine = [] {
        return std::optional(
            MachineRecord{.cameras = {{"Cam", true}}, .microphones = {}, .remote_session = false});
    };
    return machine;
}

// The text that one of the bridge's scripts delivers, answer or event.
Json delivered_by(const std::string& script, bool event) {
    // Each script is the same prefix, the text as a JSON string, then ");".
    const std::string empty =
        event ? shell::event_script(TOKEN, "") : shell::answer_script(TOKEN, "");
    const std::size_t prefix = empty.size() - 4;
    if (script.compare(0, prefix, empty, 0, prefix) != 0) {
        return nullptr;
    }
    const std::string literal = script.substr(prefix, script.size() - prefix - 2);
    return Json::parse(Json::parse(literal).get<std::string>());
}

// The answer in one of the bridge's answer scripts.
Json answer_in(const std::string& script) {
    return delivered_by(script, false);
}

// A bridge for the own page whose commands go to `handler`.
std::unique_ptr<shell::PageBridge> own_page_bridge(const testing::FakeShell& shell,
                                                   QueuedWindow& window,
                                                   shell::CommandHandler handler,
                                                   bool with_unordered_commands) {
    shell::BridgeSettings settings;
    settings.window_label = "main";
    settings.may = [](std::string_view, std::string_view, shell::PageOperation) { return true; };
    settings.own_origin = *shell::origin_of(OWN_PAGE);
    if (with_unordered_commands) {
        settings.unordered_commands = {std::begin(UNORDERED_COMMANDS),
                                       std::end(UNORDERED_COMMANDS)};
    }
    return std::make_unique<shell::PageBridge>(std::move(settings), std::move(handler), shell.app(),
                                               window);
}

std::string invoke(int id, std::string_view command) {
    return R"({"id":)" + std::to_string(id) + R"(,"kind":"invoke","cmd":")" + std::string(command) +
           "\"}";
}

TEST(PageCallOrder, EveryScanThatFollowsItsStartReturnsNothingWhileCallsPileUpBehindTheLock) {
    constexpr int PAIRS = 20;
    testing::FakeShell shell;
    std::atomic<std::uint32_t> next_pid{100};
    const Machine machine = machine_with_a_new_hog_each_scan(next_pid);
    QueuedWindow window;
    auto bridge = own_page_bridge(
        shell, window,
        [&machine](const shell::CommandCall& call) { return dispatch_command_on(machine, call); },
        false);

    {
        auto held = shell.state().lock();  // the loop's scan is under way
        for (int pair = 0; pair < PAIRS; ++pair) {
            for (const char* command : {"start_monitoring", "get_suspicious_processes"}) {
                const int id = pair * 2 + (command[0] == 's' ? 1 : 2);
                bridge->on_page_message({OWN_PAGE, TOKEN,
                                         R"({"id":)" + std::to_string(id) +
                                             R"(,"kind":"invoke","cmd":")" + command + "\"}"});
            }
        }
    }
    for (int answered = 0; answered < PAIRS * 2; ++answered) {
        ASSERT_TRUE(window.run_one()) << "only " << answered << " answers";
    }

    std::map<int, Json> answers;
    for (const std::string& script : window.scripts) {
        const Json answer = answer_in(script);
        answers[answer["id"].get<int>()] = answer;
    }
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(PAIRS * 2));
    for (int pair = 0; pair < PAIRS; ++pair) {
        EXPECT_EQ(answers[pair * 2 + 1]["ok"], true) << "start " << pair;
        EXPECT_EQ(answers[pair * 2 + 1]["value"], nullptr) << "start " << pair;
        EXPECT_EQ(answers[pair * 2 + 2]["value"], Json::array()) << "scan " << pair;
    }
    bridge.reset();  // joins the worker before the machine goes
}

// The display count and the machine record read no watch state: they do not
// wait behind calls that wait for the state lock, and the calls around them
// keep their order.
TEST(PageCallOrder, TheDisplayCountAndTheMachineAnswerWhileAScanWaitsForTheLock) {
    testing::FakeShell shell;
    std::atomic<std::uint32_t> next_pid{100};
    const Machine machine = machine_with_a_new_hog_each_scan(next_pid);
    QueuedWindow window;
    auto bridge = own_page_bridge(
        shell, window,
        [&machine](const shell::CommandCall& call) { return dispatch_command_on(machine, call); },
        true);

    {
        auto held = shell.state().lock();  // the loop's scan is under way
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(1, "start_monitoring")});
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(2, "get_monitor_count")});
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(3, "get_suspicious_processes")});
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(4, "get_machine")});
        ASSERT_TRUE(window.run_one()) << "no answer while the lock is held";
        ASSERT_TRUE(window.run_one()) << "one answer only while the lock is held";
        ASSERT_EQ(window.scripts.size(), 2u);
        const Json count = answer_in(window.scripts[0]);
        EXPECT_EQ(count["id"], 2);
        EXPECT_EQ(count["value"], 0);
        const Json record = answer_in(window.scripts[1]);
        EXPECT_EQ(record["id"], 4);
        EXPECT_EQ(
            to_compact_text(record["value"]),
            R"({"cameras":[{"name":"Cam","virtual":true}],"microphones":[],"remote_session":false,"unattributed_recordings":0})");
    }
    ASSERT_TRUE(window.run_one());
    ASSERT_TRUE(window.run_one());
    ASSERT_EQ(window.scripts.size(), 4u);
    EXPECT_EQ(answer_in(window.scripts[2])["id"], 1);
    EXPECT_EQ(answer_in(window.scripts[3])["id"], 3);
    EXPECT_EQ(answer_in(window.scripts[3])["value"], Json::array()) << "the new watch's baseline";
    bridge.reset();
}

// The ordered calls have one worker: while one waits for the state lock,
// the next has not begun. With more workers both would wait for the lock
// at once, and which one gets it first would be the lock's choice.
TEST(PageCallOrder, AnOrderedCallDoesNotBeginWhileTheOneBeforeItWaitsForTheLock) {
    testing::FakeShell shell;
    std::atomic<std::uint32_t> next_pid{100};
    const Machine machine = machine_with_a_new_hog_each_scan(next_pid);
    QueuedWindow window;
    std::mutex begun_mutex;
    std::condition_variable begun_changed;
    int begun = 0;
    auto bridge = own_page_bridge(
        shell, window,
        [&](const shell::CommandCall& call) {
            {
                std::lock_guard lock(begun_mutex);
                ++begun;
            }
            begun_changed.notify_all();
            return dispatch_command_on(machine, call);
        },
        true);

    int begun_while_held = 0;
    {
        auto held = shell.state().lock();  // the loop's scan is under way
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(1, "start_monitoring")});
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(2, "get_suspicious_processes")});
        bridge->on_page_message({OWN_PAGE, TOKEN, invoke(3, "start_monitoring")});
        std::unique_lock lock(begun_mutex);
        ASSERT_TRUE(
            begun_changed.wait_for(lock, std::chrono::seconds(5), [&] { return begun > 0; }));
        // Time for a second worker, were there one, to take the next call.
        begun_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return begun > 1; });
        begun_while_held = begun;
    }
    EXPECT_EQ(begun_while_held, 1) << "calls begun while the first waited for the lock";
    for (int answered = 0; answered < 3; ++answered) {
        ASSERT_TRUE(window.run_one()) << "only " << answered << " answers";
    }
    ASSERT_EQ(window.scripts.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(answer_in(window.scripts[index])["id"], index + 1);
    }
    bridge.reset();
}

// A scan the page asks for, which finds a new display and a new camera: the
// page gets the answer, then one monitor-alert and one machine-alert, through
// the same queue as the loop's events; the loop's next scans send nothing.
TEST(PageCallOrder, APageScansAlertsReachThePageOnceAfterItsAnswer) {
    testing::FakeMachine fake;
    fake.displays = {"\\\\.\\DISPLAY1"};
    fake.record = MachineRecord{
        .cameras = {{"Integrated Camera", false}}, .microphones = {}, .remote_session = false};
    fake.processes = {{12, "x.exe", 31 * testing::MiB}};
    const Machine machine = fake.machine();
    QueuedWindow window;
    // Events go to the UI thread as the shell sends them, behind the answers.
    auto relay = std::make_shared<shell::EventRelay>(
        [&window](std::function<void()> work) { return window.post_to_ui(std::move(work)); }, 64);
    auto states = std::make_shared<shell::StateRegistry>();
    states->manage(std::make_unique<AppState>());
    const shell::AppHandle app(std::move(states), std::make_shared<const shell::EventSink>(
                                                      shell::EventRelay::sink_for(relay)));
    shell::BridgeSettings settings;
    settings.window_label = "main";
    settings.may = [](std::string_view, std::string_view, shell::PageOperation) { return true; };
    settings.own_origin = *shell::origin_of(OWN_PAGE);
    auto bridge = std::make_unique<shell::PageBridge>(
        std::move(settings),
        [&machine](const shell::CommandCall& call) { return dispatch_command_on(machine, call); },
        app, window);
    relay->attach([&bridge](std::string_view event, std::string_view payload) {
        bridge->deliver_event(event, payload);
    });
    for (const char* event : {"suspicious-process", "monitor-alert", "machine-alert"}) {
        bridge->on_page_message(
            {OWN_PAGE, TOKEN, R"({"id":1,"kind":"listen","event":")" + std::string(event) + "\"}"});
    }
    run_monitor_iteration(app, machine);  // the baseline, of the machine record too
    ASSERT_TRUE(window.idle());
    window.scripts.clear();

    fake.processes = {{13, "y.exe", 40 * testing::MiB}};
    fake.displays.push_back("\\\\.\\DISPLAY2");
    fake.record->cameras.push_back({"OBS Virtual Camera", true});
    fake.monotonic = 10'000;  // the machine record is due
    bridge->on_page_message({OWN_PAGE, TOKEN, invoke(7, "get_suspicious_processes")});
    for (int delivered = 0; delivered < 3; ++delivered) {
        ASSERT_TRUE(window.run_one()) << "only " << delivered << " deliveries";
    }
    ASSERT_EQ(window.scripts.size(), 3u);
    const Json answer = delivered_by(window.scripts[0], false);
    EXPECT_EQ(answer["id"], 7);
    ASSERT_EQ(answer["value"].size(), 1u);
    EXPECT_EQ(answer["value"][0]["name"], "y.exe") << "answered, not sent as an event";
    const Json displays = delivered_by(window.scripts[1], true);
    EXPECT_EQ(displays["event"], "monitor-alert");
    EXPECT_EQ(to_compact_text(displays["payload"]),
              R"([{"monitor_name":"\\\\.\\DISPLAY2","action":"connected","total_monitors":2,)"
              R"("timestamp":1760000000000}])");
    const Json cameras = delivered_by(window.scripts[2], true);
    EXPECT_EQ(cameras["event"], "machine-alert");
    EXPECT_EQ(to_compact_text(cameras["payload"]),
              R"({"cameras":[{"name":"Integrated Camera","virtual":false},)"
              R"({"name":"OBS Virtual Camera","virtual":true}],"microphones":[],)"
              R"("remote_session":false,"unattributed_recordings":0,"timestamp":1760000000000})");

    // The loop's next scans, up to and past its next reading of the machine.
    for (std::uint64_t scan = 0; scan <= testing::SCANS_PER_MACHINE_READING; ++scan) {
        run_monitor_iteration(app, machine);
    }
    EXPECT_TRUE(window.idle()) << "the loop sent the page scan's changes again";
    bridge.reset();
    relay->close();
}

}  // namespace
}  // namespace vantrel
