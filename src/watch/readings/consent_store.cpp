/*
 * Reads the consent store's entries and keeps the executable paths marked as in use, then matches
 * those paths to running processes. A path can match a process's full image path, or its name as a
 * cheaper first test. Among the processes that run one path, first_of_each_tree keeps only those
 * whose parent is not among them.
 */
#include "watch/readings/consent_store.hpp"

#include <algorithm>
#include <cstddef>

#include "watch/text/lower_case.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {
namespace {

// The longest path Windows knows ("Maximum Path Length Limitation", Microsoft
// Learn); a registry key's name is far shorter still.
constexpr std::size_t LONGEST_PATH = 32'767;

// The value as a number, only when it is a REG_QWORD of exactly 8 bytes
// (little-endian, as Windows stores it).
std::optional<std::uint64_t> qword(const std::optional<RegistryValue>& value) {
    if (!value || value->type != REGISTRY_QWORD || value->bytes.size() != 8) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    // Bytes are read from last to first, so bytes[0] ends up as the lowest byte; {1,0,0,0,0,0,0,0}
    // gives 1.
    for (std::size_t i = 8; i-- > 0;) {
        number = (number << 8) | value->bytes[i];
    }
    return number;
}

// Both texts the same way: '#' as '\', and lower case.
std::string folded(std::string_view path) {
    // Lower-casing both sides and writing '#' as '\' makes "C:#Tools#A.exe" equal
    // "c:\tools\a.exe".
    std::string text = to_lower_full(path);
    std::replace(text.begin(), text.end(), '#', '\\');
    return text;
}

}  // namespace

std::vector<std::string> consent_paths_in_use(const std::vector<ConsentEntry>& entries) {
    std::vector<std::string> paths;
    for (const ConsentEntry& entry : entries) {
        const std::u16string& name = entry.name;
        if (name.empty() || name.size() > LONGEST_PATH ||
            name.find(u'\0') != std::u16string::npos) {
            continue;
        }
        const std::optional<std::uint64_t> start = qword(entry.last_used_start);
        const std::optional<std::uint64_t> stop = qword(entry.last_used_stop);
        // A start of 0 means never used, and a stop other than 0 means the use has ended.
        if (!start || !stop || *start == 0 || *stop != 0) {
            continue;
        }
        std::string path = utf16_to_utf8(name.data(), name.size());
        std::replace(path.begin(), path.end(), '#', '\\');
        paths.push_back(std::move(path));
    }
    return paths;
}

bool consent_path_names(std::string_view consent_path, std::string_view image_path) {
    // An empty image path never matches.
    return !image_path.empty() && folded(consent_path) == folded(image_path);
}

bool consent_path_may_be(std::string_view consent_path, std::string_view process_name) {
    if (process_name.empty()) {
        return false;
    }
    const std::string path = folded(consent_path);
    // The leading '\' limits the match to the whole last component: "c:\notepad.exe" does not
    // match the name "pad.exe".
    const std::string name = '\\' + folded(process_name);
    return path.size() >= name.size() && path.ends_with(name);
}

std::vector<std::uint32_t> first_of_each_tree(const std::vector<PathProcess>& processes) {
    std::vector<std::uint32_t> first;
    for (const PathProcess& process : processes) {
        // Each process is compared with every other one; a parent counts only when its pid is in
        // the list, differs from the child's, and both start times are known, with the parent's no
        // later.
        const bool has_parent_among =
            std::any_of(processes.begin(), processes.end(), [&](const PathProcess& other) {
                return other.pid == process.parent_pid && other.pid != process.pid &&
                       other.start_time && process.start_time &&
                       *other.start_time <= *process.start_time;
            });
        // A process whose start time is unknown is always kept.
        if (!has_parent_among) {
            first.push_back(process.pid);
        }
    }
    return first;
}

}  // namespace vantrel
