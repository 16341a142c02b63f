#pragma once

// Stands in for the program's thread start hook (set_background_thread_start)
// for one scope: it records where it ran and what it was told, so that a
// test can tell that a thread of the watch started as the program's threads
// do, before its first job.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watch/background_worker.hpp"

namespace vantrel::testing {

struct ThreadStartRecord {
    std::thread::id thread;
    std::string name;
};

class RecordedThreadStarts {
  public:
    RecordedThreadStarts() {
        {
            std::lock_guard lock(shared().mutex);
            shared().starts.clear();
        }
        set_background_thread_start(&record);
    }
    ~RecordedThreadStarts() { set_background_thread_start(nullptr); }
    RecordedThreadStarts(const RecordedThreadStarts&) = delete;
    RecordedThreadStarts& operator=(const RecordedThreadStarts&) = delete;

    std::vector<ThreadStartRecord> starts() const {
        std::lock_guard lock(shared().mutex);
        return shared().starts;
    }

    // Whether the calling thread ran the hook already.
    static bool started_here() {
        std::lock_guard lock(shared().mutex);
        for (const ThreadStartRecord& start : shared().starts) {
            if (start.thread == std::this_thread::get_id()) {
                return true;
            }
        }
        return false;
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::vector<ThreadStartRecord> starts;
    };
    static Shared& shared() {
        static Shared kept;
        return kept;
    }
    static void record(const char* thread_name) {
        std::lock_guard lock(shared().mutex);
        shared().starts.push_back({std::this_thread::get_id(), thread_name});
    }
};

}  // namespace vantrel::testing
