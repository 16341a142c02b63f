#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::shell {

// Threads that run queued tasks in order of arrival; with one thread, each
// task ends before the next begins. The queue is bounded so that a page
// flooding the shell with calls gets refusals instead of growing the process
// without limit.
class WorkerPool {
  public:
    // Threads are labelled "<label>-1", "<label>-2", … in fatal reports.
    WorkerPool(std::size_t threads, std::size_t max_queued, std::string label);
    ~WorkerPool();  // runs the queued tasks, then joins

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full or the pool is stopping; the task is
    // then not run. Safe from any thread.
    bool submit(std::function<void()> task);

  private:
    void work(std::size_t index);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t max_queued_;
    bool stopping_ = false;
    std::string label_;
    std::vector<std::thread> threads_;
};

}  // namespace vantrel::shell
