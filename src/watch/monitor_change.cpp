/*
 * Serialises one display connect or disconnect event as a flat JSON object, with its four fields
 * under fixed keys.
 */
#include "watch/monitor_change.hpp"

#include "watch/json.hpp"

namespace vantrel {

Json to_json(const MonitorChange& change) {
    Json object = Json::object();
    object["monitor_name"] = change.monitor_name;
    object["action"] = change.action;
    object["total_monitors"] = change.total_monitors;
    object["timestamp"] = change.timestamp;
    return object;
}

}  // namespace vantrel
