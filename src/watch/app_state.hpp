#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "watch/capture_rules.hpp"
#include "watch/engine_set.hpp"
#include "watch/machine_record.hpp"
#include "watch/process_key.hpp"
#include "watch/program_info.hpp"
#include "watch/sample_window.hpp"
#include "watch/window_rules.hpp"

namespace vantrel {

// What the watch knows about one process since it was first measured.
struct ProcessHistory {
    std::string name;  // as first seen; never updated
    SampleWindow samples;
    std::uint64_t spike_count = 0;
    std::uint64_t spikes_at_last_report = 0;
    bool reported = false;
    bool in_baseline = false;  // created by the first scan of the watch
    // The program behind the process, read at its first report and kept for
    // the later ones: a history is one process's, so a pid given to another
    // process has a history and a program of its own.
    std::optional<ProgramInfo> program;
    // Whether the program's origin (signer, signature, package) has its
    // answer; until then it is asked again at each report.
    bool origin_settled = false;
};

// What the AppState lock guards.
struct WatchState {
    std::vector<std::string> known_monitors;
    // Every record of a process is keyed by its pid and start time
    // (process_key.hpp); process_records.hpp keeps them to the running ones.
    std::unordered_map<ProcessKey, ProcessHistory, ProcessKeyHash> process_history;
    bool process_baseline_taken = false;
    bool monitor_baseline_taken = false;
    // The running processes already reported as hidden from capture in this
    // watch, measured or not: apart from the history, whose records only
    // measured processes get.
    std::unordered_set<ProcessKey, ProcessKeyHash> reported_hidden;
    // Likewise for overlay windows.
    std::unordered_set<ProcessKey, ProcessKeyHash> reported_overlay;
    // The windows that looked like overlays at the last scan that read the
    // windows, and since when.
    OverlaySightings overlay_windows;
    // The machine as the last scan of this watch that could read it saw it;
    // nothing before the first such scan.
    std::optional<MachineRecord> last_machine;
    // When (monotonic milliseconds) the machine record was last read in this
    // watch; nothing: it is read at the next scan.
    std::optional<std::uint64_t> machine_read_at;
    // Which descendants of the own process run the engine's helper programs.
    HelperChecks helper_checks;
    // The processes already reported as recording sound, and as holding a
    // camera, in this watch.
    std::unordered_set<ProcessKey, ProcessKeyHash> reported_recording;
    std::unordered_set<ProcessKey, ProcessKeyHash> reported_camera;
    // The page's own capture at the previous scan of this watch.
    std::optional<PageCapture> page_capture;
    // The recordings of the last capture reading that no process could be
    // named for (judge_capture); the machine record carries it.
    std::uint64_t unattributed_recordings = 0;
};

// Returns the watch to its fresh state, so that the next scan takes a new baseline.
void reset(WatchState& state);

// The one shared watch state. Its fields are reachable only through lock(),
// so nothing can read or write them without holding the lock; one number is
// also published for readers that take no lock.
class AppState {
  public:
    class Locked {
      public:
        WatchState& operator*() const { return *state_; }
        WatchState* operator->() const { return state_; }

        Locked(Locked&&) noexcept = default;
        Locked& operator=(Locked&&) = delete;
        // Publishes, still under the lock, what the holder left.
        ~Locked() {
            if (lock_.owns_lock()) {
                published_->store(state_->unattributed_recordings, std::memory_order_relaxed);
            }
        }

      private:
        friend class AppState;
        Locked(std::unique_lock<std::mutex> lock, WatchState& state,
               std::atomic<std::uint64_t>& published)
            : lock_(std::move(lock)), state_(&state), published_(&published) {}
        std::unique_lock<std::mutex> lock_;
        WatchState* state_;
        std::atomic<std::uint64_t>* published_;
    };

    // Not re-entrant: a thread that already holds the lock must not call it again.
    Locked lock() { return Locked(std::unique_lock(mutex_), state_, unattributed_recordings_); }

    // The lock if it is free right now, nothing otherwise; never waits. Must not be
    // called by the thread that holds the lock.
    std::optional<Locked> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        return Locked(std::move(lock), state_, unattributed_recordings_);
    }

    // WatchState::unattributed_recordings as the last holder of the lock left
    // it, without the lock: get_machine answers it without waiting behind a
    // scan, so that the page's record and machine-alert count alike.
    std::uint64_t unattributed_recordings() const {
        return unattributed_recordings_.load(std::memory_order_relaxed);
    }

  private:
    std::mutex mutex_;
    WatchState state_;
    std::atomic<std::uint64_t> unattributed_recordings_ = 0;
};

}  // namespace vantrel
