#include "notifier/core/check_account.h"
#include "notifier/core/imap/session.h"
#include "notifier/core/imap/tls_connection.h"
#include "tests/integration/fake_imap_server.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace qm::test {
namespace {

using core::imap::ErrorKind;

// The server greets, takes the login and then says nothing: the read gives up after the
// 5-second time-out, and the session sends nothing more (not even LOGOUT).
TEST(ImapStall, SilentServerTimesOut) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-certs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const TestCertificates certs = makeTestCertificates(dir);
    setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);

    std::string afterLogin;
    {
        FakeImapServer fake(certs.server, [&](FakeImapServer::Peer& peer) {
            peer.send("* OK fake IMAP ready\r\n");
            peer.readLine();
            while (auto line = peer.readLine())
                afterLogin += *line;
        });
        auto opened = core::imap::TlsConnection::open("127.0.0.1", fake.port());
        ASSERT_TRUE(opened.ok()) << core::imap::describe(opened.error());
        core::imap::Session session(**opened);
        ASSERT_TRUE(session.readGreeting().ok());
        auto login = session.login("u", "p");
        ASSERT_FALSE(login.ok());
        EXPECT_EQ(login.error().kind, ErrorKind::Timeout) << core::imap::describe(login.error());
        session.logout();
    }
    EXPECT_EQ(afterLogin, "");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Some servers think a while before they refuse a wrong password (Courier IMAP: 5 s), longer
// than the read time-out: the check waits longer for the answer to LOGIN, so the user learns
// that the password is wrong rather than that the server did not answer.
TEST(ImapStall, SlowRefusalOfTheLoginIsAWrongPassword) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-certs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const TestCertificates certs = makeTestCertificates(dir);
    setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);

    core::CheckResult result;
    {
        FakeImapServer fake(certs.server, [&](FakeImapServer::Peer& peer) {
            peer.send("* OK fake IMAP ready\r\n");
            peer.readLine();
            std::this_thread::sleep_for(std::chrono::seconds(6));
            peer.send("qm1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
            if (peer.readLine())
                peer.send("* BYE logging out\r\nqm2 OK done\r\n");
        });
        core::AccountCopy account;
        account.login = u"alice";
        account.domain = u"example.org";
        account.password = u"wrong";
        account.imapHost = u"127.0.0.1";
        account.imapPort = fake.port();
        core::FetchMemory memory;
        result = core::checkAccount(account, core::CheckOptions{}, memory);
    }
    EXPECT_TRUE(result.error.starts_with("rejected: LOGIN NO")) << result.error;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
} // namespace qm::test
