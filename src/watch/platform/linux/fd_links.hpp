#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantrel {

// What a process holds open, read from its /proc/PID/fd links. Reading
// another user's links needs the rights to trace it; a process whose links
// cannot be read holds nothing here.

// The inode of a link text "socket:[N]"; nothing for any other text.
std::optional<std::uint64_t> socket_inode_of_link(std::string_view link);

// Whether /proc/PID exists: the process runs (or is a zombie).
bool process_exists(std::uint32_t pid);

// Whether the process holds one of `inodes` among its sockets.
bool holds_socket(std::uint32_t pid, const std::unordered_set<std::uint64_t>& inodes);

// The processes, other than `skip`, that hold one of `paths` open (each as
// its link reads: absolute, with links resolved), in /proc's order.
std::vector<std::uint32_t> holders_of(const std::unordered_set<std::string>& paths,
                                      std::uint32_t skip);

}  // namespace vantrel
