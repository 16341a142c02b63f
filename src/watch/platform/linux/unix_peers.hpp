#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantrel {

// One Unix socket as the kernel's sock_diag lists it.
struct UnixSocketEntry {
    std::uint64_t inode = 0;
    std::string name;  // the bound path, empty for none; an accepted socket carries its listener's
    std::optional<std::uint64_t> peer;  // the inode of the other end
};

// What one reply of a sock_diag dump held.
struct UnixDiagReply {
    bool done = false;    // the dump's end (NLMSG_DONE), or an error
    bool failed = false;  // the kernel answered an error
};

// Appends the sockets of one netlink reply of an AF_UNIX sock_diag dump asked
// with UDIAG_SHOW_NAME | UDIAG_SHOW_PEER. A message or attribute that runs
// past the reply ends the reply's parsing: the kernel's text is not trusted.
UnixDiagReply parse_unix_diag(std::span<const std::byte> reply,
                              std::vector<UnixSocketEntry>& sockets);

// The client ends of the connections to the socket bound at `path`: the
// peers of the sockets that the server accepted, which carry its path.
std::unordered_set<std::uint64_t> client_ends(const std::vector<UnixSocketEntry>& sockets,
                                              std::string_view path);

// The pid of the process that listens on the Unix socket at `path`, from the
// kernel's credentials of a connection made and closed at once (SO_PEERCRED);
// nothing when no one listens or the connection cannot be made without
// waiting.
std::optional<std::uint32_t> listener_pid(const std::string& path);

// Every Unix socket of the machine's network namespace, through sock_diag;
// nothing when the kernel refuses.
std::optional<std::vector<UnixSocketEntry>> read_unix_sockets();

}  // namespace vantrel
