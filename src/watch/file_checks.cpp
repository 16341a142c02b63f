/*
 * Keeps one check answer per file identity, run on a background worker. `answer` adds an empty
 * entry for a new file, posts `run_check` for it and waits on `settled_` until the entry holds a
 * value, has been erased, or the deadline passes. `run_check` stores the result under the same
 * mutex and wakes every waiter. Once the map passes its capacity, settled entries are erased, so
 * pending files are still answered.
 */
#include "watch/file_checks.hpp"

#include <utility>

namespace vantrel {

// Folds the size and last-write hashes into the path hash with shifts of the running hash, so the
// same path with another size gives another hash.
std::size_t FileIdentityHash::operator()(const FileIdentity& file) const noexcept {
    std::size_t hash = std::hash<std::string>{}(file.path);
    for (const std::uint64_t value : {file.size, file.last_write}) {
        hash ^=
            std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    }
    return hash;
}

FileChecks::FileChecks(Check check, std::size_t capacity)
    : check_(std::move(check)), capacity_(capacity) {}

ProgramOrigin FileChecks::answer(const FileIdentity& file,
                                 std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // An entry already present, pending or settled, is reused, so a file is posted only once.
    auto [entry, added] = known_.try_emplace(file);
    if (added) {
        if (known_.size() > capacity_) {
            // Erasing other entries leaves `entry` valid; the queued ones stay.
            std::erase_if(known_, [](const auto& known) { return known.second.has_value(); });
        }
        if (!worker_.post([this, file] { run_check(file); })) {
            known_.erase(entry);  // no worker now: asked again at the next call
            return unsettled_origin();
        }
    }
    // Looked up afresh after every wake: another caller may have erased it.
    const auto ready = [&] {
        auto found = known_.find(file);
        return found == known_.end() || found->second.has_value();
    };
    // With a deadline already past, the predicate is tested once and nothing waits.
    settled_.wait_until(lock, deadline, ready);
    auto found = known_.find(file);
    // An entry settled but then erased by eviction answers unsettled too.
    if (found == known_.end() || !found->second) {
        return unsettled_origin();
    }
    return *found->second;
}

void FileChecks::run_check(const FileIdentity& file) {
    ProgramOrigin origin;
    try {
        // A throwing check still produces an answer, so waiters are woken.
        origin = check_(file);
    } catch (...) {
        origin = ProgramOrigin{};
    }
    // Marked settled even for an empty answer, so callers stop re-asking.
    origin.settled = true;
    {
        std::lock_guard lock(mutex_);
        // If the entry is gone, the result is dropped.
        if (auto found = known_.find(file); found != known_.end()) {
            found->second = std::move(origin);
        }
    }
    settled_.notify_all();
}

}  // namespace vantrel
