/*
 * Turns a scan's findings into JSON: reason_text gives each SuspicionReason a fixed name, and
 * to_json writes one finding as an object with the program's own JSON nested under "program".
 */
#include "watch/suspicious_process.hpp"

#include "watch/json.hpp"

namespace vantrel {

std::string_view reason_text(SuspicionReason reason) {
    switch (reason) {
        case SuspicionReason::frequent_spikes:
            return "frequent_spikes";
        case SuspicionReason::new_heavy_process:
            return "new_heavy_process";
        case SuspicionReason::rhythmic_pattern:
            return "rhythmic_pattern";
        case SuspicionReason::hidden_from_capture:
            return "hidden_from_capture";
        case SuspicionReason::overlay_window:
            return "overlay_window";
        case SuspicionReason::recording_audio:
            return "recording_audio";
        case SuspicionReason::using_camera:
            return "using_camera";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // it then yields the first reason's name.
    return "frequent_spikes";
}

Json to_json(const SuspiciousProcess& process) {
    Json object = Json::object();
    object["pid"] = process.pid;
    object["name"] = process.name;
    object["memory_mb"] = process.memory_mb;
    object["spike_count"] = process.spike_count;
    // The reason goes out as its name, not as its enumerator number, so the JSON does not depend
    // on the enum's order.
    object["reason"] = reason_text(process.reason);
    object["timestamp"] = process.timestamp;
    object["program"] = to_json(process.program);
    return object;
}

}  // namespace vantrel
