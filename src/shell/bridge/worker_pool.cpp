/*
 * Runs submitted tasks on a fixed set of threads that the constructor starts. Each thread loops in
 * work(), takes the oldest queued task under mutex_, and runs it outside the lock. submit()
 * appends a task and wakes one worker. The destructor sets stopping_, wakes every worker and joins
 * them. Workers keep taking tasks until the queue is empty, so every task accepted before
 * destruction still runs.
 */
#include "shell/bridge/worker_pool.hpp"

#include "shell/app/fatal.hpp"

namespace vantrel::shell {

WorkerPool::WorkerPool(std::size_t threads, std::size_t max_queued, std::string label)
    : max_queued_(max_queued), label_(std::move(label)) {
    threads_.reserve(threads);
    for (std::size_t index = 0; index < threads; ++index) {
        // Each thread captures this; threads_ is declared last, so every other member exists
        // before any worker starts.
        threads_.emplace_back([this, index] { work(index); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

bool WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // With max_queued_ zero, every task is refused.
        if (stopping_ || queue_.size() >= max_queued_) {
            return false;
        }
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::work(std::size_t index) {
    install_fatal_handlers();
    set_thread_label(label_ + "-" + std::to_string(index + 1));
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Stopping wakes the worker, but it returns only once the queue is empty, so a
            // stopping pool drains first.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception leaving a task is a fault of the program: it reaches
        // the fatal handler through std::terminate, naming this thread.
        task();
    }
}

}  // namespace vantrel::shell
