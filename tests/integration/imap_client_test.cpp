/*
 * Tests the IMAP client, TlsConnection and Session, end to end. First it runs against a real
 * Dovecot from DovecotServer: login, certificate and host name checks, refused connections, and
 * reading letters without changing their flags. Then it runs against FakeImapServer for answers
 * Dovecot will not give: malformed responses, huge literals, endless lines, a non-IMAP greeting, a
 * plain-text server and a hang-up. Both fixtures point SSL_CERT_FILE at the test CA before
 * connecting, so the client verifies against that CA alone. Failures are checked by their
 * ErrorKind.
 */
#include "notifier/core/imap/session.h"
#include "notifier/core/imap/tls_connection.h"
#include "tests/integration/dovecot_fixture.h"
#include "tests/integration/fake_imap_server.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace qm::test {
namespace {

using core::imap::ErrorKind;
using core::imap::FetchData;
using core::imap::FetchItems;
using core::imap::Session;
using core::imap::TlsConnection;
using namespace std::chrono_literals;

// alice's password; loggedIn uses it by default.
const std::string kPassword = "s3cret pass";

using core::imap::describe;

// Trust the test CA in place of the system's roots, as the client reads it when it connects.
void trustTestCa(const TestCertificates& certs) {
    // Overwrites any earlier value. The setting is process-wide, so the unsetenv in one test lasts
    // until the next SetUp sets it again.
    setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);
}

class ImapDovecot : public testing::Test {
protected:
    void SetUp() override {
        if (!DovecotServer::installed())
            GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
        server.emplace();
        server->addUser("alice", kPassword);
        trustTestCa(server->certificates());
        server->start();
    }

    // A logged-in session; the connection stays alive in `connection`.
    Session loggedIn(const std::string& user = "alice", const std::string& password = kPassword) {
        // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions
        // returning void.
        auto opened = TlsConnection::open("127.0.0.1", server->port());
        EXPECT_TRUE(opened.ok()) << describe(opened.error());
        // The connection is kept in the fixture so it stays alive after return, together with the
        // Session built on it.
        connection = std::move(*opened);
        Session session(*connection);
        EXPECT_TRUE(session.readGreeting().ok());
        auto login = session.login(user, password);
        EXPECT_TRUE(login.ok()) << describe(login.error());
        return session;
    }

    std::optional<DovecotServer> server;
    std::unique_ptr<TlsConnection> connection;
};

TEST_F(ImapDovecot, LoginOverTls12OrLater) {
    auto session = loggedIn();
    // Only TLS 1.2 or 1.3 passes; any other protocol name fails and is printed.
    EXPECT_TRUE(connection->protocol() == "TLSv1.2" || connection->protocol() == "TLSv1.3")
        << connection->protocol();
    session.logout();
}

TEST_F(ImapDovecot, WrongPasswordIsRefused) {
    auto opened = TlsConnection::open("127.0.0.1", server->port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    ASSERT_TRUE(session.readGreeting().ok());
    auto login = session.login("alice", "wrong");
    ASSERT_FALSE(login.ok());
    // Rejected tells a refused password apart from transport or parse errors.
    EXPECT_EQ(login.error().kind, ErrorKind::Rejected) << describe(login.error());
}

// Passwords that need escapes or a literal reach the server intact.
TEST_F(ImapDovecot, PasswordsWithQuotesBackslashesAndUtf8) {
    // Quotes, a backslash and a brace count that looks like a literal announcement, all of which
    // the client must escape.
    const std::string quoted = R"(q"uo\te "a" {3})";
    // Bytes outside ASCII, which an IMAP quoted string cannot carry, so this password has to go
    // out as a literal.
    const std::string literal = "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c \"\\";
    server->addUser("bob", quoted);
    server->addUser("carol", literal);
    for (const auto& [user, password] : {std::pair{"bob", quoted}, std::pair{"carol", literal}}) {
        SCOPED_TRACE(user);
        // Each user logs in on a fresh connection; loggedIn replaces the previous one in the
        // fixture.
        auto session = loggedIn(user, password);
        EXPECT_TRUE(session.examineInbox().ok());
    }
}

TEST_F(ImapDovecot, HostNameLocalhostIsCheckedToo) {
    auto opened = TlsConnection::open("localhost", server->port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    EXPECT_TRUE(session.readGreeting().ok());
}

TEST_F(ImapDovecot, CertificateForAnotherHostIsRefused) {
    // This certificate is signed by the trusted test CA but names wrong.example. The chain passes
    // and only the name check fails, for the address and the name alike.
    server->start(ServerCertificate::WrongHost);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto opened = TlsConnection::open(host, server->port());
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind, ErrorKind::HostName) << describe(opened.error());
    }
}

TEST_F(ImapDovecot, CertificateFromAnUntrustedIssuerIsRefused) {
    // The names match but the chain leads to no trusted CA, so the kind is Certificate, not
    // HostName.
    server->start(ServerCertificate::Untrusted);
    auto opened = TlsConnection::open("127.0.0.1", server->port());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::Certificate) << describe(opened.error());
}

// Without SSL_CERT_FILE the system's roots decide, and they do not know the test CA.
TEST_F(ImapDovecot, SystemRootsDoNotTrustTheTestCa) {
    // With no SSL_CERT_FILE, the client falls back to the system's default roots.
    unsetenv("SSL_CERT_FILE");
    auto opened = TlsConnection::open("127.0.0.1", server->port());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::Certificate) << describe(opened.error());
}

TEST_F(ImapDovecot, NobodyListeningIsRefused) {
    // The port is saved before stop because nothing listens on it afterwards. The refused connect
    // must come back as Refused rather than as a TLS error.
    const auto port = server->port();
    server->stop();
    auto opened = TlsConnection::open("127.0.0.1", port);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::Refused) << describe(opened.error());
}

// Counting and reading every unseen letter leaves every flag and keyword of every letter,
// seen or not, exactly as it was on the server.
TEST_F(ImapDovecot, SearchAndPeekLeaveEveryFlagUnchanged) {
    const std::string body249(300, 'b');
    // Each row gives the delivery inputs and whether the letter should count as unseen. Every row
    // without S is unseen, including the one in new/ and the deleted draft.
    const struct {
        const char* subject;
        std::string flags;
        std::vector<std::string> keywords;
        bool inNew;
        bool unseen;
    } letters[] = {
        {"plain unseen", "", {}, false, true},
        {"seen", "S", {}, false, false},
        {"flagged unseen", "F", {}, false, true},
        {"answered seen with keyword", "RS", {"$Work"}, false, false},
        {"unseen with keywords", "", {"$Work", "Later"}, false, true},
        {"fresh delivery", "", {}, true, true},
        {"deleted unseen draft", "DT", {}, false, true},
    };
    for (const auto& l : letters) {
        server->deliver(
            "alice", {"From: Bob Sender <bob@example.org>\r\nSubject: " + std::string(l.subject) +
                          "\r\nDate: Mon, 13 Nov 2023 10:00:00 +0000\r\n\r\n" + body249 + "\r\n",
                      l.flags, l.keywords, l.inNew});
    }
    // A snapshot of the stored flags before any session, compared at the end.
    const auto before = server->readFlags("alice");

    auto session = loggedIn();
    auto box = session.examineInbox();
    ASSERT_TRUE(box.ok()) << describe(box.error());
    // exists counts all seven letters, seen or not.
    EXPECT_EQ(box->exists, std::size(letters));
    EXPECT_NE(box->uidValidity, 0u);
    auto unseen = session.uidSearchUnseen();
    ASSERT_TRUE(unseen.ok()) << describe(unseen.error());
    // Indexes 0, 2, 4, 5 and 6 are unseen, so the expected UIDs are 1, 3, 5, 6 and 7.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < std::size(letters); ++i) {
        if (letters[i].unseen)
            expected.push_back(i + 1); // Dovecot numbers the letters in delivery order
    }
    EXPECT_EQ(*unseen, expected);

    FetchItems items;
    // Asks for flags, internal date, envelope and body structure. It also asks for two sections:
    // three header fields and TEXT with 0 and 249, which the loop expects to yield exactly the
    // first 249 of the 300 body bytes.
    items.flags = items.internalDate = items.envelope = items.bodyStructure = true;
    items.sections = {{"HEADER.FIELDS (DATE FROM SUBJECT)", std::nullopt, 0}, {"TEXT", 0u, 249}};
    auto fetched = session.uidFetch(*unseen, items);
    ASSERT_TRUE(fetched.ok()) << describe(fetched.error());
    ASSERT_EQ(fetched->size(), expected.size());
    for (const FetchData& f : *fetched) {
        SCOPED_TRACE(*f.uid);
        // Each UID indexes the table, since the UIDs are 1-based in delivery order.
        const auto& letter = letters[*f.uid - 1];
        EXPECT_EQ(f.envelope->subject, letter.subject);
        ASSERT_EQ(f.envelope->from.size(), 1u);
        EXPECT_EQ(f.envelope->from[0].name, "Bob Sender");
        EXPECT_EQ(f.envelope->date, "Mon, 13 Nov 2023 10:00:00 +0000");
        ASSERT_EQ(f.sections.size(), 2u);
        EXPECT_NE(f.sections[0].data->find(letter.subject), std::string::npos);
        EXPECT_EQ(f.sections[1].data, std::string(249, 'b'));
        ASSERT_TRUE(f.flags);
        // No fetched letter reports \Seen, so reading the letters marked none of them read.
        EXPECT_EQ(std::count(f.flags->begin(), f.flags->end(), "\\Seen"), 0);
    }
    session.logout();
    // Ends the session and its connection before the comparison, so the disk is reread only after
    // the client is gone.
    connection.reset();

    EXPECT_EQ(server->readFlags("alice"), before);
}

// --- A fake server of our own, for what Dovecot will not do. -------------------------------

class ImapFakeServer : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces XXXXXX in place, hence the writable buffer from data().
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-certs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Fresh certificates in a per-test folder, which TearDown removes.
        certs = makeTestCertificates(dir);
        trustTestCa(certs);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    TestCertificates certs;
};

// Greets and answers OK only to a line containing " LOGIN ", reusing the client's tag (the text
// before the first space). For example, "qm1 LOGIN u p\r\n" gets "qm1 OK Logged in\r\n", and any
// other line gets no answer.
void greetAndTakeLogin(FakeImapServer::Peer& peer) {
    peer.send("* OK fake IMAP ready\r\n");
    if (const auto line = peer.readLine(); line && line->find(" LOGIN ") != std::string::npos)
        peer.send(line->substr(0, line->find(' ')) + " OK Logged in\r\n");
}

TEST_F(ImapFakeServer, MalformedAnswerIsAnError) {
    FakeImapServer fake(certs.server, [](FakeImapServer::Peer& peer) {
        greetAndTakeLogin(peer);
        // Reads the next command unchecked, then answers with a UIDVALIDITY whose value is not a
        // number.
        peer.readLine();
        peer.send("* 2 EXISTS\r\n* OK [UIDVALIDITY yes] hmm\r\n");
        // Keeps the connection open so the client's failure comes from parsing, not from a close.
        peer.waitForClose();
    });
    auto opened = TlsConnection::open("127.0.0.1", fake.port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    ASSERT_TRUE(session.readGreeting().ok());
    ASSERT_TRUE(session.login("u", "p").ok());
    auto box = session.examineInbox();
    ASSERT_FALSE(box.ok());
    EXPECT_EQ(box.error().kind, ErrorKind::Malformed) << describe(box.error());
}

// The server announces a literal of about 2 GB and starts sending it: the client refuses on
// the announcement and never holds more than its read chunk.
TEST_F(ImapFakeServer, HugeLiteralIsRefusedWithoutBufferingIt) {
    FakeImapServer fake(certs.server, [](FakeImapServer::Peer& peer) {
        peer.send("* OK fake IMAP ready\r\n");
        peer.readLine();
        // Announces a literal of 2,000,000,000 bytes in reply to the login command.
        peer.send("* 1 FETCH (UID 1 BODY[] {2000000000}\r\n");
        const std::string block(64 * 1024, 'x');
        // Streams up to 1024 blocks of 64 KiB (64 MiB in all), stopping once a send fails because
        // the client has gone.
        for (int i = 0; i < 1024 && peer.send(block); ++i) {
        }
    });
    auto opened = TlsConnection::open("127.0.0.1", fake.port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    ASSERT_TRUE(session.readGreeting().ok());
    auto login = session.login("u", "p");
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().kind, ErrorKind::TooBig) << describe(login.error());
    // 64 << 10 is 65536 bytes: one read chunk, not the announced size.
    EXPECT_LE(session.peakBufferBytes(), std::size_t{64} << 10);
}

// A line that never ends is cut off at the line bound.
TEST_F(ImapFakeServer, EndlessLineIsRefusedAtTheBound) {
    FakeImapServer fake(certs.server, [](FakeImapServer::Peer& peer) {
        peer.send("* OK fake IMAP ready\r\n");
        peer.readLine();
        const std::string block(64 * 1024, 'x');
        // Data with no CRLF at all, up to 64 MiB.
        for (int i = 0; i < 1024 && peer.send(block); ++i) {
        }
    });
    auto opened = TlsConnection::open("127.0.0.1", fake.port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    ASSERT_TRUE(session.readGreeting().ok());
    auto login = session.login("u", "p");
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().kind, ErrorKind::TooBig) << describe(login.error());
    // Allows the line bound plus one 64 KiB chunk, doubled, and nothing near the 64 MiB sent.
    EXPECT_LE(session.peakBufferBytes(), 2 * (core::imap::Limits{}.maxLine + (64 << 10)));
}

TEST_F(ImapFakeServer, GreetingThatIsNotImapIsRefused) {
    FakeImapServer fake(certs.server, [](FakeImapServer::Peer& peer) {
        // A greeting that is not "* OK", so the session must fail at the greeting, before any
        // command.
        peer.send("220 mail.example.org ESMTP Postfix\r\n");
        peer.waitForClose();
    });
    auto opened = TlsConnection::open("127.0.0.1", fake.port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    auto greeting = session.readGreeting();
    ASSERT_FALSE(greeting.ok());
    EXPECT_EQ(greeting.error().kind, ErrorKind::Greeting) << describe(greeting.error());
}

// Implicit TLS from the first byte: a server talking IMAP in the clear is not a TLS server.
TEST_F(ImapFakeServer, PlainTextServerFailsTheHandshake) {
    FakeImapServer fake(
        certs.server,
        [](FakeImapServer::Peer& peer) {
            // In plain mode there is no handshake: this text arrives where the client expects the
            // server's TLS handshake.
            peer.send("* OK plain IMAP ready\r\n");
            peer.waitForClose();
        },
        FakeImapServer::Mode::Plain);
    auto opened = TlsConnection::open("127.0.0.1", fake.port());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::Tls) << describe(opened.error());
}

// Writing to a server that has hung up is an error for us, not a SIGPIPE that ends the program.
TEST_F(ImapFakeServer, WritingAfterTheServerHungUpIsAnError) {
    FakeImapServer fake(certs.server,
                        [](FakeImapServer::Peer& peer) { peer.send("* OK fake IMAP ready\r\n"); });
    auto opened = TlsConnection::open("127.0.0.1", fake.port());
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    Session session(**opened);
    ASSERT_TRUE(session.readGreeting().ok());
    std::optional<core::imap::Error> failed;
    // Makes up to 100 writes 10 ms apart, about a second in all. The first writes after the close
    // may still succeed before the hang-up is noticed.
    for (int i = 0; i < 100 && !failed; ++i) {
        if (auto sent = (*opened)->write("qm1 NOOP\r\n"); !sent)
            failed = sent.error();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, ErrorKind::Closed) << describe(*failed);
}

} // namespace
} // namespace qm::test
