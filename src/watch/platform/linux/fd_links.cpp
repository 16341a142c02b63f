/*
 * Reads processes' open-file links under /proc to tell whether a process exists, whether it holds
 * one of a set of socket inodes, and which processes hold one of a set of paths open. Both
 * searches go through any_link, which walks one process's fd folder relative to an open /proc
 * descriptor and stops at the first link the visitor accepts. A process whose folder or links
 * cannot be read counts as holding nothing.
 */
#include "watch/platform/linux/fd_links.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>

#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings/proc_text.hpp"

namespace vantrel {
namespace {

// The listing of the folder `path` relative to `dir_fd`; nothing when it
// cannot be opened.
DIR* open_listing(int dir_fd, const char* path) {
    const int fd = openat(dir_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        // fdopendir failed, so the descriptor is still ours to close.
        close(fd);
    }
    return listing;
}

// Calls `visit` with each link text of the process's open files, until it
// returns true; returns whether it did.
template <class Visit>
bool any_link(int proc_fd, std::uint32_t pid, Visit visit) {
    const linux_proc::PidPath folder = linux_proc::pid_path(pid, "fd");
    DIR* listing = open_listing(proc_fd, folder.text);
    if (listing == nullptr) {
        return false;
    }
    const int fd_dir = dirfd(listing);
    bool found = false;
    std::array<char, 4096> link;
    while (!found) {
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            break;
        }
        // Skips "." and ".."; fd entries are plain numbers.
        if (entry->d_name[0] == '.') {
            continue;
        }
        const ssize_t length = readlinkat(fd_dir, entry->d_name, link.data(), link.size());
        // A length equal to the buffer size may have been cut short, so such a link is skipped
        // rather than compared truncated.
        if (length > 0 && static_cast<std::size_t>(length) < link.size()) {
            found = visit(std::string_view(link.data(), static_cast<std::size_t>(length)));
        }
    }
    closedir(listing);
    return found;
}

}  // namespace

std::optional<std::uint64_t> socket_inode_of_link(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) {
        return std::nullopt;
    }
    // For "socket:[1234]" this leaves "1234". Because both the prefix and the closing bracket were
    // checked above, the subtraction cannot underflow.
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    // Rejects "socket:[]", digits too large for 64 bits, and trailing non-digits such as
    // "socket:[12x]".
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return inode;
}

bool process_exists(std::uint32_t pid) {
    struct stat info;
    const std::string path = "/proc/" + std::to_string(pid);
    // Zero is refused before any stat.
    return pid != 0 && stat(path.c_str(), &info) == 0;
}

bool holds_socket(std::uint32_t pid, const std::unordered_set<std::uint64_t>& inodes) {
    if (inodes.empty()) {
        return false;
    }
    const int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) {
        return false;
    }
    const bool held = any_link(proc_fd, pid, [&](std::string_view link) {
        const std::optional<std::uint64_t> inode = socket_inode_of_link(link);
        return inode && inodes.contains(*inode);
    });
    close(proc_fd);
    return held;
}

std::vector<std::uint32_t> holders_of(const std::unordered_set<std::string>& paths,
                                      std::uint32_t skip) {
    std::vector<std::uint32_t> holders;
    if (paths.empty()) {
        return holders;
    }
    DIR* listing = open_listing(AT_FDCWD, "/proc");
    if (listing == nullptr) {
        return holders;
    }
    const int proc_fd = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        const std::optional<std::uint32_t> pid = parse_pid(entry->d_name);
        if (!pid || *pid == skip) {
            continue;
        }
        std::string text;
        if (any_link(proc_fd, *pid, [&](std::string_view link) {
                text.assign(link);
                // The link is copied into a reused string because the set is keyed by std::string
                // and its lookup here takes that type.
                return paths.contains(text);
            })) {
            holders.push_back(*pid);
        }
    }
    closedir(listing);
    return holders;
}

}  // namespace vantrel
