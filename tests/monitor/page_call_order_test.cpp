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
#include "shell/access/page_url.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/page_bridge.hpp"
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
    machine.read_working_set = [](std::uint32_t) -> std::optional<std::uint64_t> {
        return 40u << 20;
    };
    machine.list_attached_displays = [] { return std::optional(std::vector<std::string>{}); };
    machine.now_millis = [] { return std::uint64_t{1'760'000'000'000}; };
    machine.list_windows = [] { return std::vector<WindowReading>{}; };
    machine.own_pid = [] { return std::uint32_t{1}; };
    machine.read_machine = [] { return std::optional(MachineRecord{{{"Cam", true}}, {}, false}); };
    return machine;
}

// The answer in one of the bridge's answer scripts.
Json answer_in(const std::string& script) {
    // answer_script(token, text) is this prefix, text as a JSON string, then ");".
    const std::string empty = shell::answer_script(TOKEN, "");
    const std::size_t prefix = empty.size() - 4;
    const std::string literal = script.substr(prefix, script.size() - prefix - 2);
    return Json::parse(Json::parse(literal).get<std::string>());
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
        EXPECT_EQ(to_compact_text(record["value"]),
                  R"({"cameras":[{"name":"Cam","virtual":true}],"remote_session":false})");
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

}  // namespace
}  // namespace vantrel
