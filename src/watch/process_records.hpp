#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "watch/app_state.hpp"
#include "watch/process_key.hpp"

namespace vantrel {

// The key of every process one scan lists: its pid, and its start time as the
// listing or the measurement read it.
class ScanKeys {
  public:
    // In snapshot order; pids are unique within one snapshot.
    explicit ScanKeys(std::vector<ProcessKey> keys);

    // The key of the process at this place in the snapshot.
    const ProcessKey& at(std::size_t index) const { return keys_[index]; }
    // The key of the listed process with this pid; the pid alone when the
    // snapshot does not list it (a window of a process started since).
    ProcessKey of_pid(std::uint32_t pid) const;
    // The listed process with this pid, or nullptr.
    ProcessKey* find(std::uint32_t pid);
    const ProcessKey* find(std::uint32_t pid) const;

  private:
    // The place of the listed process with this pid; keys_.size() when none.
    std::size_t place_of(std::uint32_t pid) const;

    std::vector<ProcessKey> keys_;
    // (pid, place in keys_), by pid: one allocation a scan, where a hash map
    // would make one a process.
    std::vector<std::pair<std::uint32_t, std::size_t>> by_pid_;
};

// Keeps the watch's records of processes (the histories, the reported sets,
// the overlay sightings) to the processes `keys` lists, each under its key:
// - a record whose pid is not listed, or is listed with another start time
//   (the pid was given to a new process), is dropped;
// - a listed process whose start time could not be read at this scan takes
//   the one its records hold, so that it stays the same process;
// - a record kept from a scan that could not read the start time takes the
//   one read now.
// A process whose start time is never read is thus told apart by its pid
// alone, as before start times were read.
void keep_records_of_listed_processes(WatchState& state, ScanKeys& keys);

}  // namespace vantrel
