// The real shell on a benchmark page, for bench/window_bench.py.
//
//   window_bench_host latency <frontend-url> <events> <interval-ms>
//       When the page calls "bench_go", runs the monitoring iteration once for
//       the baseline and then <events> times, <interval-ms> apart, on the real
//       readings plus one planted heavy process per scan, so that every scan
//       reports exactly that one finding. For each it writes
//       "scan-end <pid> <microseconds>": the wall clock the iteration read for
//       the payload's timestamp, right after the scan and before sending.
//   window_bench_host program <frontend-url>
//       The program's own wiring (commands, state, monitoring thread) on
//       another address: the release build of the program for a local page.
//   window_bench_host shell-only <frontend-url>
//       The same window and page with no watch: the three commands answered
//       trivially and no monitoring thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "config/app_config_builder.hpp"
#include "monitor/commands.hpp"
#include "monitor/monitoring_loop.hpp"
#include "shell/app/builder.hpp"
#include "shell/app/fatal.hpp"
#include "shell/run.hpp"
#include "watch/app_state.hpp"
#include "watch/machine.hpp"

namespace {

using vantrel::Json;
using vantrel::Machine;
using vantrel::shell::AppHandle;
using vantrel::shell::CommandCall;
using vantrel::shell::CommandReply;

// Above any pid the kernel hands out (pid_max is at most 2^22), so a planted
// process never collides with a real one.
constexpr std::uint32_t FIRST_PLANTED_PID = 0x40000000;
constexpr std::uint64_t PLANTED_WORKING_SET = 40ull * 1024 * 1024;

void log_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// The pid planted into the current scan; 0 for none (the baseline scan).
std::atomic<std::uint32_t> planted_pid{0};
// The microseconds of the latest clock read: after an iteration, the read for
// the payload, which is the last one the iteration makes.
std::atomic<std::int64_t> last_clock_read_us{0};

std::int64_t wall_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Machine latency_machine() {
    const Machine& real = vantrel::system_machine();
    Machine machine = real;
    machine.snapshot_processes = [&real] {
        auto list = real.snapshot_processes();
        if (const std::uint32_t pid = planted_pid.load(); pid != 0) {
            vantrel::ProcessInfo planted;
            planted.pid = pid;
            planted.name = "bench-finding.exe";
            list.push_back(std::move(planted));
        }
        return list;
    };
    machine.measure_process = [&real](std::uint32_t pid) {
        if (pid != 0 && pid == planted_pid.load()) {
            return vantrel::ProcessMeasure{PLANTED_WORKING_SET, std::nullopt};
        }
        return real.measure_process(pid);
    };
    machine.now_millis = [] {
        const std::int64_t us = wall_clock_us();
        last_clock_read_us.store(us);
        return us < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(us / 1000);
    };
    return machine;
}

struct LatencyRun {
    std::uint64_t events = 0;
    std::chrono::milliseconds interval{0};
    Machine machine;
    std::atomic<bool> started{false};
};

LatencyRun latency_run;

void run_latency_iterations(AppHandle app) {
    vantrel::shell::set_thread_label("bench-loop");
    vantrel::run_monitor_iteration(app, latency_run.machine);  // the baseline
    for (std::uint64_t index = 1; index <= latency_run.events; ++index) {
        std::this_thread::sleep_for(latency_run.interval);
        const auto pid = static_cast<std::uint32_t>(FIRST_PLANTED_PID + index);
        planted_pid.store(pid);
        vantrel::run_monitor_iteration(app, latency_run.machine);
        log_line("scan-end " + std::to_string(pid) + " " +
                 std::to_string(last_clock_read_us.load()));
    }
    planted_pid.store(0);
    log_line("bench: done");
}

std::optional<CommandReply> handle_latency(const CommandCall& call) {
    if (call.command == "bench_go") {
        if (!latency_run.started.exchange(true)) {
            std::thread(run_latency_iterations, call.app).detach();
        }
        return CommandReply::success(true);
    }
    return vantrel::dispatch_command_on(latency_run.machine, call);
}

std::optional<CommandReply> handle_shell_only(const CommandCall& call) {
    const std::string_view name = call.command;
    log_line("bench: " + std::string(name));
    if (name == "start_monitoring") {
        return CommandReply::success(nullptr);
    }
    if (name == "get_suspicious_processes") {
        return CommandReply::success(Json::array());
    }
    if (name == "get_monitor_count") {
        return CommandReply::success(1);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s latency <frontend-url> <events> <interval-ms>\n"
                 "       %s program <frontend-url>\n"
                 "       %s shell-only <frontend-url>\n",
                 self, self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vantrel::shell::install_fatal_handlers();
    vantrel::shell::set_thread_label("main");
    if (argc < 3) {
        return usage(argv[0]);
    }
    const std::string_view mode = argv[1];
    const std::string_view frontend = argv[2];

    vantrel::shell::Builder builder;
    builder.manage(std::make_unique<vantrel::AppState>());
    if (mode == "latency" && argc == 5) {
        const auto events = parse_count(argv[3]);
        const auto interval = parse_count(argv[4]);
        if (!events || !interval || *events == 0) {
            return usage(argv[0]);
        }
        latency_run.events = *events;
        latency_run.interval = std::chrono::milliseconds(*interval);
        latency_run.machine = latency_machine();
        builder.invoke_handler(handle_latency);
        builder.setup([](const AppHandle&) { return true; });
    } else if (mode == "program" && argc == 3) {
        builder.invoke_handler(vantrel::dispatch_command);
        for (std::string_view command : vantrel::UNORDERED_COMMANDS) {
            builder.unordered_command(std::string(command));
        }
        builder.setup(vantrel::start_monitor_thread);
    } else if (mode == "shell-only" && argc == 3) {
        builder.invoke_handler(handle_shell_only);
        builder.setup([](const AppHandle&) { return true; });
    } else {
        return usage(argv[0]);
    }
    vantrel::shell::run(std::move(builder), vantrel::config::build_app_config_for(frontend, true));
}
