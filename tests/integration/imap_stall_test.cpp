#include "notifier/core/imap/session.h"
#include "notifier/core/imap/tls_connection.h"
#include "tests/integration/fake_imap_server.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

using core::imap::ErrorKind;

// The server greets, takes the login and then says nothing: the read gives up after the
// 5-second time-out, and the session sends nothing more (not even LOGOUT).
TEST(ImapStall, SilentServerTimesOut) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-certs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const TestCertificates certs = MakeTestCertificates(dir);
    setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);

    std::string afterLogin;
    {
        FakeImapServer fake(certs.server, [&](FakeImapServer::Peer& peer) {
            peer.Send("* OK fake IMAP ready\r\n");
            peer.ReadLine();
            while (auto line = peer.ReadLine())
                afterLogin += *line;
        });
        auto opened = core::imap::TlsConnection::Open("127.0.0.1", fake.Port());
        ASSERT_TRUE(opened.ok()) << core::imap::Describe(opened.error());
        core::imap::Session session(**opened);
        ASSERT_TRUE(session.ReadGreeting().ok());
        auto login = session.Login("u", "p");
        ASSERT_FALSE(login.ok());
        EXPECT_EQ(login.error().kind, ErrorKind::Timeout) << core::imap::Describe(login.error());
        session.Logout();
    }
    EXPECT_EQ(afterLogin, "");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
} // namespace qm::test
