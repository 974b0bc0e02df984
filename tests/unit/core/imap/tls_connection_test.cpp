#include "notifier/core/imap/tls_connection.h"

#include <climits>
#include <gtest/gtest.h>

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

} // namespace
} // namespace qm::core::imap
