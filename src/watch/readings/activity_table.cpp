/*
 * Keeps the latest state of each stream, by source and then by stream key, and reports which pids
 * streamed since the last take. Full readings and events both pass each stream through note, which
 * adds active pids to a set that lasts until take; an inactive state never removes a pid noted
 * earlier. take joins that set with the pids active now, then starts the next window with those
 * active now.
 */
#include "watch/readings/activity_table.hpp"

#include <algorithm>

namespace vantrel {

void ActivityTable::note(const StreamState& stream) {
    // Only active streams are noted, so a stream that starts and stops between two takes is still
    // reported by the next one.
    if (stream.active && stream.pid != 0) {
        active_since_take_.insert(stream.pid);
    }
}

void ActivityTable::replace_source(const std::string& source,
                                   const std::vector<StreamState>& streams) {
    // operator[] makes an empty entry for a source not seen before, so a first full reading needs
    // no separate step.
    std::map<std::string, StreamState>& held = sources_[source];
    // Clearing first drops the streams this reading no longer lists; if two streams share a key
    // the last one is kept, yet each is noted.
    held.clear();
    for (const StreamState& stream : streams) {
        held[stream.key] = stream;
        note(stream);
    }
}

void ActivityTable::update(const std::string& source, const StreamState& stream) {
    sources_[source][stream.key] = stream;
    note(stream);
}

void ActivityTable::keep_only_sources(const std::vector<std::string>& sources) {
    std::erase_if(sources_, [&](const auto& held) {
        return std::find(sources.begin(), sources.end(), held.first) == sources.end();
    });
}

std::vector<std::uint32_t> ActivityTable::take() {
    std::set<std::uint32_t> active_now;
    for (const auto& [source, streams] : sources_) {
        for (const auto& [key, stream] : streams) {
            if (stream.active && stream.pid != 0) {
                active_now.insert(stream.pid);
            }
        }
    }
    // The pids noted since the last take, moved out so that the set can be refilled below.
    std::set<std::uint32_t> pids = std::move(active_since_take_);
    pids.insert(active_now.begin(), active_now.end());
    // Who streams at this take has streamed at a moment since it, whether or
    // not it stops before the next.
    active_since_take_ = std::move(active_now);
    // The set gives the pids ascending and each once.
    return {pids.begin(), pids.end()};
}

}  // namespace vantrel
