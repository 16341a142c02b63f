// Feeds arbitrary bytes to the parser of the kernel's sock_diag replies, whose
// socket names any program binds, as one reply of a dump.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "watch/platform/linux/unix_peers.hpp"

namespace {

using vantrel::UnixDiagReply;
using vantrel::UnixSocketEntry;
using vantrel::fuzz::check;

// The fewest bytes a listed socket takes: its message's header and body.
constexpr std::size_t SMALLEST_SOCKET = NLMSG_LENGTH(sizeof(unix_diag_msg));

bool same(const UnixSocketEntry& a, const UnixSocketEntry& b) {
    return a.inode == b.inode && a.name == b.name && a.peer == b.peer;
}

// Whether the reply held the number, as the kernel writes it (32 bits, in the
// machine's order).
bool held(std::string_view reply, std::uint64_t number) {
    if (number > UINT32_MAX) {
        return false;
    }
    const auto value = static_cast<std::uint32_t>(number);
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return reply.find(std::string_view(bytes, sizeof bytes)) != std::string_view::npos;
}

void append(std::vector<std::byte>& bytes, const void* data, std::size_t size) {
    const auto* from = static_cast<const std::byte*>(data);
    bytes.insert(bytes.end(), from, from + size);
}

void attribute(std::vector<std::byte>& body, unsigned short type, const void* data,
               std::size_t size) {
    rtattr header{};
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    header.rta_type = type;
    append(body, &header, sizeof header);
    append(body, data, size);
    body.resize(body.size() + RTA_ALIGN(header.rta_len) - header.rta_len);
}

void message(std::vector<std::byte>& reply, unsigned short type,
             const std::vector<std::byte>& body) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
    header.nlmsg_type = type;
    append(reply, &header, sizeof header);
    append(reply, body.data(), body.size());
    reply.resize(reply.size() + NLMSG_ALIGN(header.nlmsg_len) - header.nlmsg_len);
}

// The sockets as the kernel would list them, then the dump's end.
std::vector<std::byte> reply_of(std::span<const UnixSocketEntry> sockets) {
    std::vector<std::byte> reply;
    for (const UnixSocketEntry& socket : sockets) {
        unix_diag_msg diag{};
        diag.udiag_family = AF_UNIX;
        diag.udiag_ino = static_cast<std::uint32_t>(socket.inode);
        std::vector<std::byte> body;
        append(body, &diag, sizeof diag);
        if (!socket.name.empty()) {
            attribute(body, UNIX_DIAG_NAME, socket.name.data(), socket.name.size());
        }
        if (socket.peer) {
            const auto peer = static_cast<std::uint32_t>(*socket.peer);
            attribute(body, UNIX_DIAG_PEER, &peer, sizeof peer);
        }
        message(reply, SOCK_DIAG_BY_FAMILY, body);
    }
    message(reply, NLMSG_DONE, std::vector<std::byte>(sizeof(int)));
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = std::as_bytes(std::span(data, size));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A dump's earlier replies stay as they were.
    const UnixSocketEntry earlier{7, "/run/earlier", 8};
    std::vector<UnixSocketEntry> sockets{earlier};
    const UnixDiagReply parsed = vantrel::parse_unix_diag(reply, sockets);
    check(!parsed.failed || parsed.done);
    check(!sockets.empty() && same(sockets.front(), earlier));
    const std::span<const UnixSocketEntry> added = std::span(sockets).subspan(1);
    check(added.size() <= size / SMALLEST_SOCKET);
    for (const UnixSocketEntry& socket : added) {
        // A name and the numbers are what the reply held; a name is without
        // the NUL that ends a bound path.
        check(socket.name.empty() || socket.name.back() != '\0');
        check(socket.name.empty() || text.find(socket.name) != std::string_view::npos);
        check(held(text, socket.inode) && (!socket.peer || held(text, *socket.peer)));
    }
    // What was read, listed again by a kernel, reads the same.
    const std::vector<std::byte> again = reply_of(added);
    std::vector<UnixSocketEntry> reread;
    const UnixDiagReply reparsed = vantrel::parse_unix_diag(again, reread);
    check(reparsed.done && !reparsed.failed);
    check(std::equal(reread.begin(), reread.end(), added.begin(), added.end(), same));
    // The dump ends at its end: whatever follows it is not read.
    if (parsed.done) {
        std::vector<std::byte> longer(reply.begin(), reply.end());
        longer.insert(longer.end(), again.begin(), again.end());
        std::vector<UnixSocketEntry> same_again{earlier};
        const UnixDiagReply extended = vantrel::parse_unix_diag(longer, same_again);
        check(extended.done == parsed.done && extended.failed == parsed.failed);
        check(
            std::equal(same_again.begin(), same_again.end(), sockets.begin(), sockets.end(), same));
    }
    return 0;
}
