#include "notifier/core/imap/tls_connection.h"

#include <climits>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::core::imap {
namespace {

// An account's port comes from a spin field that allows 0 to 99999; anything that is not a
// TCP port fails that account's check with a reason, before any network traffic.
TEST(TlsConnection, PortsOutsideOneTo65535FailCleanly) {
    for (const std::int32_t port : {0, -1, 65536, 99999, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(port);
        auto opened = TlsConnection::open("127.0.0.1", port);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind, ErrorKind::BadPort);
        EXPECT_NE(opened.error().detail.find(std::to_string(port)), std::string::npos);
    }
}

TEST(TlsConnection, EmptyHostFailsCleanly) {
    auto opened = TlsConnection::open("", 993);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::Lookup);
}

// A push connection waits quietly for minutes; the probes are what notice that it died.
TEST(KeepAlive, ATcpSocketIsProbedAndOthersAreRefused) {
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(tcp, 0);
    ASSERT_TRUE(enableKeepAlive(tcp));
    const auto option = [tcp](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(tcp, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Dead within idle + probes x interval: two minutes.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE) +
                  option(IPPROTO_TCP, TCP_KEEPCNT) * option(IPPROTO_TCP, TCP_KEEPINTVL),
              120);
    close(tcp);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_FALSE(enableKeepAlive(pair[0])); // no TCP options on a local socket
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(enableKeepAlive(-1));
}

} // namespace
} // namespace qm::core::imap
