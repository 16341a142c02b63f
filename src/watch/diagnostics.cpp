#include "watch/diagnostics.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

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

void writer_loop(LineQueue& queue) {
    if (auto start = writer_thread_start.load()) {
        start();
    }
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] { return !queue.lines.empty(); });
        QueuedLine line = std::move(queue.lines.front());
        queue.lines.pop_front();
        queue.writing = true;
        lock.unlock();
        write_to_stream(line.stream, line.text);  // a failed line is dropped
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
