#include "watch/diagnostics.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "watch/log_file.hpp"

namespace vantrel {
namespace {

// Enough for every line of many scans; a reader that has stopped reading
// loses lines rather than growing memory without bound.
constexpr std::size_t MAX_QUEUED_LINES = 4096;

struct QueuedLine {
    LineStream stream;
    std::string text;
};

struct LineQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedLine> lines;
    bool writing = false;
};

std::atomic<void (*)()> writer_thread_start{nullptr};
std::atomic<LineStream> diagnostic_stream{LineStream::standard_output};
// Set once and never freed: the fatal path may read it on any thread while
// the process ends.
std::atomic<const std::filesystem::path*> log_path{nullptr};

void writer_loop(LineQueue& queue) {
    if (auto start = writer_thread_start.load()) {
        start();
    }
    std::optional<RotatingLog> log;
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] { return !queue.lines.empty(); });
        QueuedLine line = std::move(queue.lines.front());
        queue.lines.pop_front();
        queue.writing = true;
        lock.unlock();
        write_to_stream(line.stream, line.text);  // a failed line is dropped
        if (const std::filesystem::path* path = log_path.load()) {
            if (!log) {
                log.emplace(*path, MAX_LOG_BYTES);
            }
            log->append(line.text);
        }
        lock.lock();
        queue.writing = false;
        queue.changed.notify_all();
    }
}

// Never destroyed: the detached writer may still be waiting on it while the
// process exits.
LineQueue& line_queue() {
    static LineQueue* queue = [] {
        auto* created = new LineQueue;
        std::thread(writer_loop, std::ref(*created)).detach();
        return created;
    }();
    return *queue;
}

}  // namespace

void set_writer_thread_start(void (*start)()) {
    writer_thread_start.store(start);
}

void set_log_file(std::filesystem::path path) {
    auto* kept = new std::filesystem::path(std::move(path));
    const std::filesystem::path* none = nullptr;
    if (!log_path.compare_exchange_strong(none, kept)) {
        delete kept;  // the first file stays in use
    }
}

void append_to_log_now(std::string_view text) {
    if (const std::filesystem::path* path = log_path.load()) {
        std::error_code error;  // the first line of a run may be this one
        std::filesystem::create_directories(path->parent_path(), error);
        std::ofstream file(*path, std::ios::binary | std::ios::app);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

void write_line(std::string_view line) {
    write_line_to(diagnostic_stream.load(), line);
}

void set_diagnostic_stream(LineStream stream) {
    diagnostic_stream.store(stream);
}

void write_line_to(LineStream stream, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    LineQueue& queue = line_queue();
    {
        std::lock_guard lock(queue.mutex);
        if (queue.lines.size() >= MAX_QUEUED_LINES) {
            return;
        }
        queue.lines.push_back({stream, std::move(text)});
    }
    queue.changed.notify_all();
}

bool flush_lines(std::chrono::milliseconds timeout) {
    LineQueue& queue = line_queue();
    std::unique_lock lock(queue.mutex);
    return queue.changed.wait_for(lock, timeout,
                                  [&] { return queue.lines.empty() && !queue.writing; });
}

}  // namespace vantrel
