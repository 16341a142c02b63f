#include "watch/platform/windows/round_thread.hpp"

#include <utility>

#include "watch/background_worker.hpp"
#include "watch/platform/windows/com_ref.hpp"

namespace vantrel {

RoundThread::RoundThread(const char* thread_name, std::function<void()> round)
    : thread_name_(thread_name), round_(std::move(round)), thread_([this] { run(); }) {}

RoundThread::~RoundThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RoundThread::ask() {
    {
        const std::lock_guard lock(mutex_);
        ++asked_;
    }
    changed_.notify_all();
}

bool RoundThread::ask_and_wait(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++asked_;
    changed_.notify_all();
    if (running_) {
        return false;
    }
    return changed_.wait_for(lock, wait, [&] { return finished_ >= ticket; });
}

void RoundThread::run() {
    // A fatal error here is reported as on every other thread.
    run_background_thread_start(thread_name_);
    // The thread's apartment, for its whole life: the objects made in its
    // rounds belong to it.
    const ComScope com;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || asked_ > finished_; });
        if (stopping_) {
            break;
        }
        const std::uint64_t answering = asked_;
        running_ = true;
        lock.unlock();
        round_();
        lock.lock();
        running_ = false;
        finished_ = answering;
        changed_.notify_all();
    }
}

}  // namespace vantrel
