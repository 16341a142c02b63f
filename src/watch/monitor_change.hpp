#pragma once

#include <cstdint>
#include <string>

#include "watch/json_fwd.hpp"

namespace vantrel {

inline constexpr const char* ACTION_CONNECTED = "connected";
inline constexpr const char* ACTION_DISCONNECTED = "disconnected";

// One display that was connected or disconnected.
struct MonitorChange {
    std::string monitor_name;
    std::string action;  // ACTION_CONNECTED or ACTION_DISCONNECTED
    std::uint64_t total_monitors = 0;
    std::uint64_t timestamp = 0;

    friend bool operator==(const MonitorChange&, const MonitorChange&) = default;
};

// {"monitor_name":…,"action":…,"total_monitors":…,"timestamp":…}
Json to_json(const MonitorChange& change);

}  // namespace vantrel
