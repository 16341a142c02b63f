#include "watch/process_records.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vantrel {
namespace {

// The process a record is about, whatever kind of record it is.
ProcessKey& owner_of(ProcessKey& key) {
    return key;
}
ProcessKey& owner_of(WindowKey& key) {
    return key.owner;
}
const ProcessKey& owner_of(const ProcessKey& key) {
    return key;
}
const ProcessKey& owner_of(const WindowKey& key) {
    return key.owner;
}

// The key of a set's element or a map's entry.
template <class Key>
const Key& key_of_entry(const Key& key) {
    return key;
}
template <class Key, class Value>
const Key& key_of_entry(const std::pair<const Key, Value>& entry) {
    return entry.first;
}
template <class Node>
auto& key_of_node(Node& node) {
    if constexpr (requires { node.key(); }) {
        return node.key();
    } else {
        return node.value();
    }
}

// A record with a start time lends it to its listed process when the scan
// could not read that process's own.
template <class Records>
void lend_start_times(const Records& records, ScanKeys& keys) {
    for (const auto& entry : records) {
        const ProcessKey& recorded = owner_of(key_of_entry(entry));
        if (!recorded.start_time) {
            continue;
        }
        if (ProcessKey* listed = keys.find(recorded.pid); listed && !listed->start_time) {
            listed->start_time = recorded.start_time;
        }
    }
}

template <class Records>
void keep_listed(Records& records, const ScanKeys& keys) {
    std::vector<typename Records::node_type> moved;
    for (auto entry = records.begin(); entry != records.end();) {
        const ProcessKey& recorded = owner_of(key_of_entry(*entry));
        const ProcessKey* listed = keys.find(recorded.pid);
        if (listed == nullptr || !same_process(recorded, *listed)) {
            entry = records.erase(entry);
        } else if (recorded != *listed) {
            // Kept from a scan that could not read the start time: the key
            // changes, so the entry moves.
            const auto next = std::next(entry);
            moved.push_back(records.extract(entry));
            entry = next;
        } else {
            ++entry;
        }
    }
    for (auto& node : moved) {
        ProcessKey& owner = owner_of(key_of_node(node));
        owner = *keys.find(owner.pid);
        records.insert(std::move(node));
    }
}

// Each of the watch's records keyed by a process, in turn: the one list of
// them, so that a record set is lent from and kept alike.
template <class Visit>
void for_each_record_set(WatchState& state, Visit visit) {
    visit(state.process_history);
    visit(state.reported_hidden);
    visit(state.reported_overlay);
    visit(state.overlay_windows);
    visit(state.reported_recording);
    visit(state.reported_camera);
}

}  // namespace

ScanKeys::ScanKeys(std::vector<ProcessKey> keys) : keys_(std::move(keys)) {
    by_pid_.reserve(keys_.size());
    for (std::size_t index = 0; index < keys_.size(); ++index) {
        by_pid_.emplace_back(keys_[index].pid, index);
    }
    std::sort(by_pid_.begin(), by_pid_.end());
}

ProcessKey ScanKeys::of_pid(std::uint32_t pid) const {
    const ProcessKey* listed = find(pid);
    return listed != nullptr ? *listed : ProcessKey{pid, std::nullopt};
}

std::size_t ScanKeys::place_of(std::uint32_t pid) const {
    const auto found = std::lower_bound(by_pid_.begin(), by_pid_.end(), pid,
                                        [](const std::pair<std::uint32_t, std::size_t>& entry,
                                           std::uint32_t wanted) { return entry.first < wanted; });
    return found == by_pid_.end() || found->first != pid ? keys_.size() : found->second;
}

ProcessKey* ScanKeys::find(std::uint32_t pid) {
    const std::size_t place = place_of(pid);
    return place == keys_.size() ? nullptr : &keys_[place];
}

const ProcessKey* ScanKeys::find(std::uint32_t pid) const {
    const std::size_t place = place_of(pid);
    return place == keys_.size() ? nullptr : &keys_[place];
}

void keep_records_of_listed_processes(WatchState& state, ScanKeys& keys) {
    // Every start time is lent before any record is kept or dropped, so that
    // all records of one process agree on its key.
    for_each_record_set(state, [&keys](const auto& records) { lend_start_times(records, keys); });
    for_each_record_set(state, [&keys](auto& records) { keep_listed(records, keys); });
}

}  // namespace vantrel
