// The parsers of the capture reading on fixtures: sock_diag's replies and the
// links of /proc/PID/fd.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "watch/platform/linux/fd_links.hpp"
#include "watch/platform/linux/unix_peers.hpp"

namespace vantrel {
namespace {

// A reply as the kernel lays it out, message after message.
class Reply {
  public:
    // One socket, with its name and its peer where given.
    Reply& socket(std::uint32_t inode, const std::string& name, std::optional<std::uint32_t> peer) {
        // The body starts as a zeroed unix_diag_msg; attributes are appended after it.
        std::vector<std::byte> body(sizeof(unix_diag_msg));
        unix_diag_msg message{};
        message.udiag_family = AF_UNIX;
        message.udiag_ino = inode;
        std::memcpy(body.data(), &message, sizeof message);
        if (!name.empty()) {
            // All name.size() bytes are copied, so a NUL at the end of the string, as for socket
            // 11, goes into the attribute.
            attribute(body, UNIX_DIAG_NAME, name.data(), name.size());
        }
        if (peer) {
            attribute(body, UNIX_DIAG_PEER, &*peer, sizeof *peer);
        }
        return message_of(SOCK_DIAG_BY_FAMILY, body);
    }
    // A done message carries a 4-byte body.
    Reply& done() { return message_of(NLMSG_DONE, std::vector<std::byte>(4)); }
    Reply& error() { return message_of(NLMSG_ERROR, std::vector<std::byte>(sizeof(nlmsgerr))); }

    std::vector<std::byte> bytes;

  private:
    static void attribute(std::vector<std::byte>& body, unsigned short type, const void* data,
                          std::size_t size) {
        rtattr header{};
        // rta_len counts header and data without padding; for "/a" it is RTA_LENGTH(2) = 6, while
        // the body grows by RTA_ALIGN(6) = 8.
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        header.rta_type = type;
        const std::size_t at = body.size();
        body.resize(at + RTA_ALIGN(RTA_LENGTH(size)));
        std::memcpy(body.data() + at, &header, sizeof header);
        std::memcpy(body.data() + at + RTA_LENGTH(0), data, size);
    }
    Reply& message_of(unsigned short type, const std::vector<std::byte>& body) {
        nlmsghdr header{};
        // nlmsg_len leaves out the padding, while the buffer grows by the aligned length so that
        // the next message starts aligned.
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
        header.nlmsg_type = type;
        const std::size_t at = bytes.size();
        bytes.resize(at + NLMSG_ALIGN(header.nlmsg_len));
        std::memcpy(bytes.data() + at, &header, sizeof header);
        std::memcpy(bytes.data() + at + NLMSG_LENGTH(0), body.data(), body.size());
        return *this;
    }
};

TEST(UnixDiag, ListsNamesAndPeersAndFindsTheServersClients) {
    const std::string path = "/run/user/0/pulse/native";
    Reply reply;
    // Socket 11 is bound to the path with a NUL at its end and socket 12 to the path itself; their
    // peers 21 and 22 are the clients. Socket 10 has no peer, and the others are bound to other
    // names.
    reply
        .socket(10, path, std::nullopt)               // the listener
        .socket(11, path + std::string(1, '\0'), 21)  // accepted: the client end is 21
        .socket(21, "", 11)
        .socket(12, path, 22)
        .socket(30, "/tmp/other", 31)
        .socket(40, std::string(1, '\0') + "abstract", 41)
        .done();
    std::vector<UnixSocketEntry> sockets;
    const UnixDiagReply parsed = parse_unix_diag(reply.bytes, sockets);
    EXPECT_TRUE(parsed.done);
    EXPECT_FALSE(parsed.failed);
    ASSERT_EQ(sockets.size(), 6u);
    EXPECT_EQ(sockets[1].name, path) << "the bound path's NUL is not part of it";
    EXPECT_EQ(sockets[2].peer, 11u);
    EXPECT_EQ(client_ends(sockets, path), (std::unordered_set<std::uint64_t>{21, 22}));
    // A directory that holds the path matches no socket: only the whole name counts.
    EXPECT_TRUE(client_ends(sockets, "/run/user/0/pulse").empty());
}

TEST(UnixDiag, AnErrorEndsTheDumpAndATruncatedReplyStopsThere) {
    std::vector<UnixSocketEntry> sockets;
    // An error message alone ends the dump and marks it failed.
    const UnixDiagReply failed = parse_unix_diag(Reply().error().bytes, sockets);
    EXPECT_TRUE(failed.done && failed.failed);

    Reply reply;
    reply.socket(1, "/a", 2).socket(3, "/b", 4);
    // No cut of this two-socket reply, which has no done message, holds the second message whole,
    // so at most the first socket is read and the reply is never done.
    for (std::size_t cut = 0; cut < reply.bytes.size(); ++cut) {
        std::vector<UnixSocketEntry> some;
        const UnixDiagReply part = parse_unix_diag(std::span(reply.bytes.data(), cut), some);
        EXPECT_FALSE(part.done) << cut;
        EXPECT_LE(some.size(), 1u) << cut;
    }
    // A length that claims more than the message holds.
    std::vector<std::byte> lying = Reply().socket(5, "/c", 6).bytes;
    nlmsghdr header;
    std::memcpy(&header, lying.data(), sizeof header);
    // nlmsg_len now claims 1000 bytes past the buffer's end.
    header.nlmsg_len += 1000;
    std::memcpy(lying.data(), &header, sizeof header);
    std::vector<UnixSocketEntry> none;
    EXPECT_FALSE(parse_unix_diag(lying, none).done);
    EXPECT_TRUE(none.empty());
}

TEST(FdLinks, SocketInodes) {
    EXPECT_EQ(socket_inode_of_link("socket:[49676]"), 49676u);
    EXPECT_EQ(socket_inode_of_link("socket:[]"), std::nullopt);
    EXPECT_EQ(socket_inode_of_link("socket:[12x]"), std::nullopt);
    EXPECT_EQ(socket_inode_of_link("pipe:[49676]"), std::nullopt);
    EXPECT_EQ(socket_inode_of_link("/dev/video0"), std::nullopt);
    // More digits than any 64-bit value has: refused rather than wrapped.
    EXPECT_EQ(socket_inode_of_link("socket:[99999999999999999999999]"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
