#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantrel {

// One stream of a device as the system reports it: a capture session of an
// audio endpoint, or a process streaming from a camera.
struct StreamState {
    std::string key;  // tells the streams of one source apart
    // 0 is no process (Windows' system-sounds session) and never counts.
    std::uint32_t pid = 0;
    bool active = false;
};

// Who streams from a device now, and who did at any moment since the last
// take: a stream that came and went between two scans still counts, once.
// Fed by full readings of a source (an endpoint's session list, a camera
// report) and by events between them. Not locked: its owner locks it.
class ActivityTable {
  public:
    // Everything one source streams now, as a full reading gives it: replaces
    // what the table held for that source.
    void replace_source(const std::string& source, const std::vector<StreamState>& streams);
    // One stream's new state, as an event tells it.
    void update(const std::string& source, const StreamState& stream);
    // Forgets every source not listed (an endpoint unplugged).
    void keep_only_sources(const std::vector<std::string>& sources);
    // The pids with an active stream now or at a moment since the last take
    // (the last take's moment included), ascending, each once.
    std::vector<std::uint32_t> take();

  private:
    void note(const StreamState& stream);

    std::map<std::string, std::map<std::string, StreamState>> sources_;
    std::set<std::uint32_t> active_since_take_;
};

}  // namespace vantrel
