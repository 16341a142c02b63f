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
    // `thread_name` names the thread in fatal reports; kept, not copied.
    explicit BackgroundWorker(const char* thread_name = "program-checks")
        : thread_name_(thread_name) {}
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

    const char* thread_name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Runs first on every thread that the watch starts (each BackgroundWorker's,
// each RoundThread's), before its first job, with the thread's name: the
// program installs its fatal-error handling there, as on every thread it
// starts, and names the thread in its fatal reports. Set before the first
// job is posted.
void set_background_thread_start(void (*start)(const char* thread_name));

// The calling thread's first step, where the watch starts a thread: runs
// the hook above, if one is set.
void run_background_thread_start(const char* thread_name);

}  // namespace vantrel
