/*
 * Lists video4linux camera nodes under a sysfs-style root. list_nodes collects the entries named
 * "video" followed by digits and sorts them by number. It then reads each node's name file and
 * resolves its parent device, both to skip further nodes with the same parent and name and to tell
 * loopback or software-only cameras from real ones. list_video_cameras keeps only the camera
 * records. list_camera_nodes keeps only the node names, in the same order, and turns any failure
 * into an empty list.
 */
#include "watch/platform/linux/video_cameras.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view VIDEO_NODE = "video";
constexpr std::string_view LOOPBACK_DRIVER = "v4l2loopback";

// The N of "videoN"; nothing for any other entry (radio, vbi, v4l-subdev, …).
std::optional<std::uint64_t> node_number(std::string_view entry) {
    // "video" alone has no number and is rejected before parsing; "video12" gives 12.
    if (!entry.starts_with(VIDEO_NODE) || entry.size() == VIDEO_NODE.size()) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const char* first = entry.data() + VIDEO_NODE.size();
    const char* last = entry.data() + entry.size();
    auto [end, error] = std::from_chars(first, last, number);
    // end != last rejects trailing text: for "video1a" from_chars stops before "a", so the entry
    // is not a node.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return number;
}

// The first line of the node's name file; empty when it has none.
std::string node_name(const fs::path& node) {
    std::ifstream file(node / "name");
    std::string line;
    if (!file || !std::getline(file, line)) {
        return {};
    }
    // getline already drops the newline; trailing spaces, tabs and a carriage return are trimmed
    // as well, so "cam \r" becomes "cam".
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

struct VideoNode {
    std::uint64_t number = 0;
    fs::path path;
};

// Each listed camera with the name of its node ("videoN").
std::optional<std::vector<std::pair<std::string, CameraInfo>>> list_nodes(const std::string& root) {
    std::error_code error;
    fs::directory_iterator listing(root, error);
    if (error) {
        // A missing root means no video driver and gives an empty list; any other error gives
        // nothing.
        if (error == std::errc::no_such_file_or_directory) {
            return std::vector<std::pair<std::string, CameraInfo>>{};
        }
        return std::nullopt;
    }
    std::vector<VideoNode> nodes;
    // Stepped with an error code: a node that goes away while it is listed must not throw.
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        const fs::path& path = listing->path();
        if (std::optional<std::uint64_t> number = node_number(path.filename().native())) {
            nodes.push_back({*number, path});
        }
    }
    // An error while stepping the listing (as opposed to opening it) also gives nothing rather
    // than a partial list.
    if (error) {
        return std::nullopt;
    }
    // Numeric order puts video2 before video10, which neither directory order nor string order
    // guarantees; it also decides which node of a device is kept.
    std::sort(nodes.begin(), nodes.end(),
              [](const VideoNode& a, const VideoNode& b) { return a.number < b.number; });

    std::vector<std::pair<std::string, CameraInfo>> cameras;
    std::vector<std::pair<fs::path, std::string>> seen;  // (parent device, name)
    for (const VideoNode& node : nodes) {
        std::string name = node_name(node.path);
        if (name.empty()) {
            continue;
        }
        // Resolved to a canonical path so that nodes reached through different links to one device
        // compare equal.
        const fs::path parent = fs::canonical(node.path / "device", error);
        if (error) {
            // No parent device: software only.
            cameras.push_back({node.path.filename().string(), {std::move(name), true}});
            continue;
        }
        // Because nodes are in number order, the lowest-numbered node of each (parent, name) pair
        // is the one kept.
        if (std::find(seen.begin(), seen.end(), std::pair(parent, name)) != seen.end()) {
            continue;  // another node of the same camera
        }
        seen.emplace_back(parent, name);
        const fs::path driver = fs::read_symlink(parent / "driver", error);
        // An unreadable driver link counts as not loopback, so the camera is listed as real.
        const bool loopback = !error && driver.filename() == LOOPBACK_DRIVER;
        cameras.push_back({node.path.filename().string(), {std::move(name), loopback}});
    }
    return cameras;
}

}  // namespace

std::optional<std::vector<CameraInfo>> list_video_cameras(const std::string& root) {
    std::optional<std::vector<std::pair<std::string, CameraInfo>>> nodes = list_nodes(root);
    if (!nodes) {
        return std::nullopt;
    }
    std::vector<CameraInfo> cameras;
    cameras.reserve(nodes->size());
    for (auto& [node, camera] : *nodes) {
        // Node names are dropped; the cameras keep list_nodes' order.
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

std::vector<std::string> list_camera_nodes(const std::string& root) {
    std::vector<std::string> names;
    for (auto& [node, camera] :
         list_nodes(root).value_or(std::vector<std::pair<std::string, CameraInfo>>{})) {
        names.push_back(std::move(node));
    }
    return names;
}

}  // namespace vantrel
