/*
 * Lists the machine's Unix sockets through a netlink sock_diag dump, and finds the processes
 * behind a socket path. read_unix_sockets sends one dump request and passes each received datagram
 * to parse_unix_diag. That parser appends one entry per message, taking the bound name and peer
 * inode from its attributes, until a done or error message ends the dump. client_ends picks, from
 * that list, the peer inodes of sockets that carry a given path. listener_pid finds the listening
 * process by connecting once and reading the peer credentials.
 */
#include "watch/platform/linux/unix_peers.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vantrel {
namespace {

// Copied out rather than cast, because bytes inside a received buffer carry no alignment guarantee
// for Record.
template <class Record>
Record read_record(const std::byte* at) {
    Record record;
    std::memcpy(&record, at, sizeof record);
    return record;
}

void parse_attributes(std::span<const std::byte> attributes, UnixSocketEntry& entry) {
    while (attributes.size() >= sizeof(rtattr)) {
        const auto header = read_record<rtattr>(attributes.data());
        // A length below the header size would never advance the walk, and one beyond what is left
        // would read past the span; either stops the attribute walk.
        if (header.rta_len < sizeof(rtattr) || header.rta_len > attributes.size()) {
            return;
        }
        const std::span<const std::byte> payload =
            attributes.subspan(RTA_LENGTH(0), header.rta_len - RTA_LENGTH(0));
        if (header.rta_type == UNIX_DIAG_NAME) {
            std::string name(reinterpret_cast<const char*>(payload.data()), payload.size());
            // A path as bound may carry its terminating NUL; an abstract
            // name starts with one and is no path.
            while (!name.empty() && name.back() == '\0') {
                name.pop_back();
            }
            entry.name = std::move(name);
        } else if (header.rta_type == UNIX_DIAG_PEER && payload.size() >= sizeof(std::uint32_t)) {
            entry.peer = read_record<std::uint32_t>(payload.data());
        }
        // Attributes are padded to 4-byte boundaries, so a 5-byte attribute steps 8; a step that
        // reaches or passes the end means no further attribute follows.
        const std::size_t step = RTA_ALIGN(header.rta_len);
        if (step >= attributes.size()) {
            return;
        }
        attributes = attributes.subspan(step);
    }
}

}  // namespace

UnixDiagReply parse_unix_diag(std::span<const std::byte> reply,
                              std::vector<UnixSocketEntry>& sockets) {
    while (reply.size() >= sizeof(nlmsghdr)) {
        const auto header = read_record<nlmsghdr>(reply.data());
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > reply.size()) {
            // A malformed message drops the rest of this datagram but reports the dump as not
            // done, so the caller goes on to read the next datagram.
            return {};
        }
        if (header.nlmsg_type == NLMSG_DONE) {
            return {true, false};
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            return {true, true};
        }
        const std::span<const std::byte> body =
            reply.subspan(NLMSG_LENGTH(0), header.nlmsg_len - NLMSG_LENGTH(0));
        // A body too short for unix_diag_msg adds no entry, but the walk still moves on to the
        // next message.
        if (body.size() >= sizeof(unix_diag_msg)) {
            const auto message = read_record<unix_diag_msg>(body.data());
            UnixSocketEntry entry;
            entry.inode = message.udiag_ino;
            parse_attributes(body.subspan(sizeof(unix_diag_msg)), entry);
            sockets.push_back(std::move(entry));
        }
        // Messages are padded to 4 bytes (NLMSG_ALIGN): a 61-byte message steps 64.
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= reply.size()) {
            break;
        }
        reply = reply.subspan(step);
    }
    return {};
}

std::unordered_set<std::uint64_t> client_ends(const std::vector<UnixSocketEntry>& sockets,
                                              std::string_view path) {
    std::unordered_set<std::uint64_t> clients;
    for (const UnixSocketEntry& socket : sockets) {
        // Only sockets with a known peer count, and every one named `path` adds its peer's inode;
        // duplicates collapse in the set.
        if (socket.peer && socket.name == path) {
            clients.insert(*socket.peer);
        }
    }
    return clients;
}

std::optional<std::uint32_t> listener_pid(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, already zero from the value-initialisation, so
    // with Linux's 108-byte sun_path a 108-character path is refused.
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    // Non-blocking: a stopped server whose backlog is full must not hold the caller.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> pid;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The pid is taken only when the connect succeeds at once and the kernel reports a positive
    // pid; any other outcome leaves nothing.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        credentials.pid > 0) {
        pid = static_cast<std::uint32_t>(credentials.pid);
    }
    // Closed on every path after the socket is made, so the probe connection lasts only long
    // enough to read the credentials.
    close(fd);
    return pid;
}

std::optional<std::vector<UnixSocketEntry>> read_unix_sockets() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // All bits set asks for sockets in every state, listening and connected alike.
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    // A kernel that stops answering mid-dump must not hold the caller.
    const timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // A zeroed sockaddr_nl (nl_pid 0) addresses the kernel itself.
    if (sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof ask)) {
        close(fd);
        return std::nullopt;
    }
    std::vector<UnixSocketEntry> sockets;
    // The kernel fills each reply up to its own page-sized limit; a larger
    // buffer loses nothing.
    alignas(nlmsghdr) std::array<std::byte, 32768> buffer;
    for (;;) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of stream, or any error other than EINTR (including the receive timeout), abandons
        // the whole dump with nothing, even if sockets were already gathered.
        if (got <= 0) {
            close(fd);
            return std::nullopt;
        }
        const UnixDiagReply reply =
            parse_unix_diag(std::span(buffer.data(), static_cast<std::size_t>(got)), sockets);
        if (reply.done) {
            close(fd);
            // The socket is already closed here; an error message from the kernel discards
            // everything parsed so far.
            if (reply.failed) {
                return std::nullopt;
            }
            return sockets;
        }
    }
}

}  // namespace vantrel
