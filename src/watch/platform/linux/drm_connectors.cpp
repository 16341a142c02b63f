/*
 * Lists the DRM connectors under a sysfs folder whose status file reads connected and whose
 * enabled file reads enabled. Each small file is read relative to one descriptor of the folder,
 * and the matching names are returned sorted.
 */
#include "watch/platform/linux/drm_connectors.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <string_view>

#include "watch/platform/linux/proc_files.hpp"

namespace vantrel {
namespace {

// Whether the file `connector/file` holds exactly `word` (a line end aside).
bool file_says(int root_fd, const std::string& connector, std::string_view file,
               std::string_view word) {
    const std::string path = connector + "/" + std::string(file);
    char buffer[64];
    std::optional<std::string_view> text =
        linux_proc::read_small_file(root_fd, path.c_str(), buffer);
    if (!text) {
        return false;
    }
    if (text->ends_with('\n')) {
        text->remove_suffix(1);
    }
    return *text == word;
}

}  // namespace

std::vector<std::string> list_enabled_drm_connectors(const char* root) {
    std::vector<std::string> connectors;
    const int root_fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        return connectors;
    }
    // On success fdopendir owns root_fd, so the closedir below closes it; only this failure path
    // closes it directly.
    DIR* listing = ::fdopendir(root_fd);
    if (listing == nullptr) {
        ::close(root_fd);
        return connectors;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Only connectors have a status; cards, render nodes and the version file do not.
        if (file_says(root_fd, name, "status", "connected") &&
            file_says(root_fd, name, "enabled", "enabled")) {
            connectors.push_back(name);
        }
    }
    ::closedir(listing);
    std::sort(connectors.begin(), connectors.end());
    return connectors;
}

}  // namespace vantrel
