#pragma once

// Reading the console watcher's output lines.
#include <string>
#include <vector>

#include "watch/json.hpp"

namespace vantrel::testing {

// The records of a suspicious-process line; none for a progress line or
// another event.
inline std::vector<Json> suspicious_in(const std::string& line) {
    if (line.empty() || line.front() != '{') {
        return {};
    }
    const Json event = Json::parse(line);
    if (event["event"] != "suspicious-process") {
        return {};
    }
    return event["payload"]["suspicious"].get<std::vector<Json>>();
}

}  // namespace vantrel::testing
