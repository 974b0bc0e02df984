/*
 * Checks the DovecotServer fixture against a live Dovecot. Each test starts one server with user
 * alice and then either delivers letters, changes flags or stops and starts the server. It
 * compares the fixture's own read-back from disk with what doveadm reports, or checks that the
 * listener ends and comes back. Every test skips when Dovecot is not installed.
 */
#include "tests/integration/dovecot_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {
namespace {

// doveadm's own view of an inbox: for Maildir a letter's guid is its base name, our key.
std::map<std::string, FlagSet> serverView(const DovecotServer& server, const std::string& user) {
    // Fetches the guid and flags of every INBOX letter through doveadm. A non-zero status fails
    // the test, but whatever output came is still parsed.
    std::string out;
    EXPECT_EQ(server.doveadm({"fetch", "-u", user, "guid flags", "mailbox", "INBOX", "all"}, &out),
              0)
        << out;
    std::map<std::string, FlagSet> view;
    std::istringstream lines(out);
    std::string line, guid;
    while (std::getline(lines, line)) {
        // Each letter prints its "guid: " line before its "flags:" line, and rfind at position 0
        // is a prefix test. So the guid is remembered and stored with the next flags line: "guid:
        // k" followed by "flags: \Seen \Recent" gives view["k"] = {"\Seen"}.
        if (line.rfind("guid: ", 0) == 0) {
            guid = line.substr(6);
        } else if (line.rfind("flags:", 0) == 0) {
            std::istringstream words(line.substr(6));
            FlagSet flags;
            for (std::string w; words >> w;) {
                // \Recent is dropped because readFlags never reports it. This lets one expected
                // map serve both views.
                if (w != "\\Recent")
                    flags.insert(w);
            }
            view[guid] = flags;
        }
    }
    return view;
}

bool accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

class DovecotFixture : public testing::Test {
protected:
    void SetUp() override {
        if (!DovecotServer::installed())
            GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
        // Built only after the skip check, so the constructor runs only where Dovecot exists. The
        // optional lets the fixture exist empty when the test is skipped.
        server.emplace();
        // The password holds a colon, a space, quotes, a backslash and bytes outside ASCII, which
        // exercises the passwd-file escaping. Two later tests reuse it byte for byte.
        server->addUser("alice", "pa:ss \"w\\rd\" \xd0\xbf");
        server->start();
    }
    std::optional<DovecotServer> server;
};

TEST_F(DovecotFixture, DeliveredFlagsAndKeywordsReadBackAsTheServerSeesThem) {
    // The Letter fields are text, flags, keywords and inNew. Only the fifth letter sets inNew, so
    // it lands in new/ with nothing stored.
    const auto unseen = server->deliver("alice", {"Subject: a\n\nx\n", "", {}});
    const auto seen = server->deliver("alice", {"Subject: b\n\ny\n", "S", {}});
    const auto mixed = server->deliver("alice", {"Subject: c\n\nz\n", "SRF", {"$Work", "Later"}});
    const auto keywordOnly = server->deliver("alice", {"Subject: d\n\nw\n", "", {"Later"}});
    const auto fresh = server->deliver("alice", {"Subject: e\n\nv\n", "", {}, true});

    // "SRF" becomes \Seen, \Answered and \Flagged. Order does not matter because FlagSet is a
    // std::set.
    const std::map<std::string, FlagSet> expected = {
        {unseen, {}},
        {seen, {"\\Seen"}},
        {mixed, {"\\Answered", "\\Flagged", "\\Seen", "$Work", "Later"}},
        {keywordOnly, {"Later"}},
        {fresh, {}},
    };
    EXPECT_EQ(server->readFlags("alice"), expected);
    EXPECT_EQ(serverView(*server, "alice"), expected);
}

TEST_F(DovecotFixture, ReadBackSeesAChangeTheServerMade) {
    const auto key = server->deliver("alice", {"Subject: a\n\nx\n", "F", {}});
    ASSERT_EQ(
        server->doveadm({"flags", "add", "-u", "alice", "\\Seen $Done", "mailbox", "INBOX", "all"}),
        0);
    // \Flagged from the delivery survives next to what doveadm added. This shows readFlags rereads
    // the disk instead of echoing what deliver wrote.
    EXPECT_EQ(server->readFlags("alice").at(key), (FlagSet{"\\Flagged", "\\Seen", "$Done"}));
}

TEST_F(DovecotFixture, PasswordWithAnyBytesIsAccepted) {
    std::string out;
    EXPECT_EQ(server->doveadm({"auth", "test", "alice", "pa:ss \"w\\rd\" \xd0\xbf"}, &out), 0)
        << out;
    // The prefix before the colon must fail, so the stored entry is not cut at the colon.
    EXPECT_NE(server->doveadm({"auth", "test", "alice", "pa:ss"}, &out), 0) << out;
}

TEST_F(DovecotFixture, StopEndsTheServerAndStartBringsItBack) {
    const auto port = server->port();
    EXPECT_TRUE(accepts(port));
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(accepts(port));
    // The port is read again from port() after the new start instead of reusing the saved one.
    server->start(ServerCertificate::WrongHost);
    EXPECT_TRUE(server->isRunning());
    EXPECT_TRUE(accepts(server->port()));
    std::string out;
    // The user added before stop still authenticates after the new start.
    EXPECT_EQ(server->doveadm({"auth", "test", "alice", "pa:ss \"w\\rd\" \xd0\xbf"}, &out), 0)
        << out;
}

} // namespace
} // namespace qm::test
