#include "watch/machine_record.hpp"

#include <algorithm>
#include <tuple>

namespace vantrel {
namespace {

std::vector<CameraInfo> sorted(std::vector<CameraInfo> cameras) {
    std::sort(cameras.begin(), cameras.end(), [](const CameraInfo& a, const CameraInfo& b) {
        return std::tie(a.name, a.is_virtual) < std::tie(b.name, b.is_virtual);
    });
    return cameras;
}

}  // namespace

Json to_json(const CameraInfo& camera) {
    Json object = Json::object();
    object["name"] = camera.name;
    object["virtual"] = camera.is_virtual;
    return object;
}

Json to_json(const MachineRecord& record) {
    Json object = Json::object();
    object["cameras"] = to_json_array(record.cameras);
    object["remote_session"] = record.remote_session;
    return object;
}

bool same_machine(const MachineRecord& a, const MachineRecord& b) {
    return a.remote_session == b.remote_session && a.cameras.size() == b.cameras.size() &&
           sorted(a.cameras) == sorted(b.cameras);
}

}  // namespace vantrel
