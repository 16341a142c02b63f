/*
 * Runs a queue of jobs on one lazily started thread. post starts the thread under the mutex if
 * none exists, appends the job and wakes the thread. run first calls the process-wide start hook,
 * then takes jobs in FIFO order and runs each one with the lock released. The destructor sets
 * stopping_, clears the queue, wakes the thread and joins it. The start hook is an atomic function
 * pointer, so setting it and reading it need no lock.
 */
#include "watch/background_worker.hpp"

#include <atomic>
#include <system_error>
#include <utility>

namespace vantrel {
namespace {

std::atomic<void (*)(const char*)> thread_start{nullptr};

}  // namespace

void set_background_thread_start(void (*start)(const char* thread_name)) {
    thread_start.store(start);
}

void run_background_thread_start(const char* thread_name) {
    if (auto start = thread_start.load()) {
        start(thread_name);
    }
}

BackgroundWorker::~BackgroundWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool BackgroundWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // This check happens under the mutex, so concurrent first posts start only one thread.
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&BackgroundWorker::run, this);
            } catch (const std::system_error&) {
                return false;  // no thread now; the next post tries again
            }
        }
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
    return true;
}

void BackgroundWorker::run() {
    run_background_thread_start(thread_name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // stopping_ is tested before the queue, so a stop request wins over any job still queued.
        if (stopping_) {
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is released while the job runs, so post and the destructor are not blocked by
        // it. The destructor then waits for the job through join.
        lock.unlock();
        try {
            job();
        } catch (...) {
            // The job's own callers hear of it through what it left undone.
        }
        lock.lock();
    }
}

}  // namespace vantrel
