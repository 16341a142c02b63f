#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel {

// Runs posted jobs one after another on one thread of its own, started at the
// first post, so that slow readings (a signature check, an index of files)
// never run on the caller's thread.
class BackgroundWorker {
  public:
    BackgroundWorker() = default;
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;
    // Drops the jobs not yet started, waits for the one running and ends the
    // thread. The workers of the system's readings are never destroyed: at
    // exit their thread is cut off wherever it stands, and nothing it uses
    // is freed under it.
    ~BackgroundWorker();

    // Queues the job; false when the thread could not be started (the job is
    // then dropped). A job that throws is abandoned; the thread goes on.
    bool post(std::function<void()> job);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Runs first on every worker thread, before its first job: the program
// installs its fatal-error handling there, as on every thread it starts. Set
// before the first job is posted.
void set_background_thread_start(void (*start)());

}  // namespace vantrel
