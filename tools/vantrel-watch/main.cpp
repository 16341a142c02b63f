// vantrel-watch: the program's watch on the console, for support and
// benchmarks. Runs the same iterations as the window's monitoring thread on
// the real readings and writes every event as one JSON line on standard
// output: {"event":<name>,"payload":<payload>}, every finding with its
// program. It has no window and so no engine: the only process it leaves out
// is its own. Progress and the watch's own
// diagnostic lines go to standard error, so the output stays pure JSON lines.
// The machine record that the watch starts from (its cameras and session) comes
// first, as {"event":"machine","payload":<record>}, once the first scan has read it.
// The tool ends, with status 0, as soon as the reader of its output goes away.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "monitor/monitoring_loop.hpp"
#include "shell/app/app_handle.hpp"
#include "shell/app/fatal.hpp"
#include "watch/app_state.hpp"
#include "watch/background_worker.hpp"
#include "watch/diagnostics.hpp"
#include "watch/json.hpp"
#include "watch/machine_record.hpp"
#include "watch_options.hpp"

namespace {

using namespace vantrel;

// Through the line writer, so progress and diagnostics keep their order.
void progress(const std::string& text) {
    write_line_to(LineStream::standard_error, "vantrel-watch: " + text);
}

shell::AppHandle console_app() {
    auto states = std::make_shared<shell::StateRegistry>();
    states->manage(std::make_unique<AppState>());
    auto sink =
        std::make_shared<const shell::EventSink>([](std::string_view event, const Json& payload) {
            Json line = Json::object();
            line["event"] = event;
            line["payload"] = payload;
            write_line_to(LineStream::standard_output, to_compact_text(line));
            return true;
        });
    return shell::AppHandle(std::move(states), std::move(sink));
}

// The record the watch compares with, written once: the machine-alert events
// that follow are changes from it.
void show_machine_once(const shell::AppHandle& app, bool& shown) {
    if (shown) {
        return;
    }
    std::optional<MachineRecord> record;
    {
        auto locked = app.state<AppState>()->lock();
        record = locked->last_machine;
    }
    if (record) {
        app.emit("machine", to_json(*record));
        shown = true;
    }
}

void scan(const shell::AppHandle& app, std::uint64_t index, bool& machine_shown) {
    run_monitor_iteration(app, system_machine());
    show_machine_once(app, machine_shown);
    progress("scan " + std::to_string(index) + (index == 1 ? " (baseline) done" : " done"));
}

}  // namespace

int main(int argc, char** argv) {
    shell::install_fatal_handlers();
    shell::set_thread_label("main");
    set_writer_thread_start([] {
        shell::install_fatal_handlers();
        shell::set_thread_label("diagnostics");
    });
    set_background_thread_start([](const char* thread_name) {
        shell::install_fatal_handlers();
        shell::set_thread_label(thread_name);
    });
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse_watch_options(args);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "vantrel-watch: %s\n%s\n", error->message.c_str(), WATCH_USAGE);
        return 2;
    }
    const WatchOptions& options = std::get<WatchOptions>(parsed);
    if (options.help) {
        std::printf("%s\n", WATCH_USAGE);
        return 0;
    }

    set_diagnostic_stream(LineStream::standard_error);
    const shell::AppHandle app = console_app();
    bool machine_shown = false;
    // Each wait ends early when the reader has gone: nobody wants the rest.
    if (options.once) {
        scan(app, 1, machine_shown);
        if (wait_for_output_reader_gone(options.interval)) {
            return 0;
        }
        scan(app, 2, machine_shown);
    } else {
        for (std::uint64_t done = 0; !options.scans || done < *options.scans; ++done) {
            if (wait_for_output_reader_gone(options.interval)) {
                return 0;
            }
            scan(app, done + 1, machine_shown);
        }
    }
    flush_lines(std::chrono::seconds(10));
    return 0;
}
