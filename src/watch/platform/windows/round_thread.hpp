#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel {

// A thread of its own in the multithreaded apartment that runs one job, a
// round, each time one is asked for. COM objects made on it, and the
// notifications registered there, outlive the threads that ask: the
// monitoring thread and the page's command worker each enter COM for one
// reading only, and session notifications reach only a thread of the
// multithreaded apartment (IAudioSessionManager2::RegisterSessionNotification,
// Microsoft Learn). A call that hangs in a stuck system service holds this
// thread, never an asker: every wait is bounded, and nobody waits while a
// round is already running.
class RoundThread {
  public:
    // The thread starts as every thread of the watch does
    // (run_background_thread_start), named `thread_name` (kept, not copied).
    RoundThread(const char* thread_name, std::function<void()> round);
    RoundThread(const RoundThread&) = delete;
    RoundThread& operator=(const RoundThread&) = delete;
    // Ends the thread after its round and joins it. The program's own round
    // threads live as long as the process and are never destroyed.
    ~RoundThread();

    // Asks for a round and returns at once. Asks that come while a round runs
    // make one more round after it.
    void ask();

    // Asks for a round and waits, at most `wait`, until it has finished: true
    // then. False at once, without waiting, while an earlier round is still
    // running (it may be stuck); a round follows it all the same.
    bool ask_and_wait(std::chrono::milliseconds wait);

  private:
    void run();

    const char* thread_name_;
    std::function<void()> round_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t asked_ = 0;     // asks so far
    std::uint64_t finished_ = 0;  // asks that the last finished round answered
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything above is set
};

}  // namespace vantrel
