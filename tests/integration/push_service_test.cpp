#include "notifier/core/push_service.h"
#include "tests/integration/dovecot_fixture.h"
#include "tests/integration/fake_imap_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qm::test {
namespace {

using core::AccountCopy;
using core::PushOptions;
using core::PushService;
using core::PushState;
using core::PushStatus;
using namespace std::chrono_literals;

// A bound on every wait, so a test that goes wrong ends; never a measure of speed.
constexpr auto kHangGuard = 15s;

// What the service told, in order, from its thread.
class Recorder {
public:
    void changed(PushService::AccountId id) {
        std::lock_guard lock(mutex);
        changes.push_back(id);
        changedAt.push_back(std::chrono::steady_clock::now());
        events.push_back("changed");
        cv.notify_all();
    }
    void status(PushService::AccountId, const PushStatus& s) {
        std::lock_guard lock(mutex);
        statuses.push_back(s);
        static const char* names[] = {"connecting", "idling", "no idle", "retrying"};
        events.push_back(names[static_cast<int>(s.state)]);
        cv.notify_all();
    }
    template <typename Pred>
    bool waitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kHangGuard, [&] { return pred(*this); });
    }
    std::size_t count(PushState state) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(statuses, [&](const PushStatus& s) { return s.state == state; }));
    }
    std::vector<PushService::AccountId> changes;
    std::vector<std::chrono::steady_clock::time_point> changedAt;
    std::vector<PushStatus> statuses;
    std::vector<std::string> events;

    std::mutex mutex;
    std::condition_variable cv;
};

struct Certs {
    Certs() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-push-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        dir = pattern;
        certs = makeTestCertificates(dir);
        setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);
    }
    ~Certs() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    TestCertificates certs;
};

AccountCopy accountAt(std::uint16_t port, const std::u16string& login = u"u",
                      const std::u16string& password = u"p") {
    AccountCopy account;
    account.login = login;
    account.domain = u"example.org";
    account.password = password;
    account.imapHost = u"127.0.0.1";
    account.imapPort = port;
    return account;
}

// The client's lines, kept for the test to read after the server is gone.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
};

std::string tagOf(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// Greeting, LOGIN, CAPABILITY, EXAMINE and IDLE as a server with the given capabilities
// answers them, IDLE with `goAhead`; false when the client said something else or left.
bool upToIdle(FakeImapServer::Peer& peer, Heard& heard, const std::string& capabilities,
              const std::string& goAhead = "+ idling\r\n") {
    peer.send("* OK ready\r\n");
    for (const std::string word : {"LOGIN", "CAPABILITY", "EXAMINE", "IDLE"}) {
        const auto line = peer.readLine();
        if (!line)
            return false;
        heard.add(*line);
        if (line->find(" " + word) == std::string::npos)
            return false;
        const std::string tag = tagOf(*line);
        if (word == "CAPABILITY") {
            peer.send("* CAPABILITY " + capabilities + "\r\n" + tag + " OK done\r\n");
            if (capabilities.find("IDLE") == std::string::npos)
                return true;
        } else if (word == "EXAMINE") {
            peer.send("* 1 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag +
                      " OK [READ-ONLY] done\r\n");
        } else if (word == "IDLE") {
            peer.send(goAhead);
        } else {
            peer.send(tag + " OK done\r\n");
        }
    }
    return true;
}

TEST(PushFake, ABurstOfNewsWhileIdlingCallsBackOnce) {
    Certs c;
    Heard heard;
    FakeImapServer fake(c.certs.server, [&](FakeImapServer::Peer& peer) {
        if (!upToIdle(peer, heard, "IMAP4rev1 IDLE"))
            return;
        peer.send("* 2 EXISTS\r\n* 1 RECENT\r\n");
        peer.send("* 1 FETCH (FLAGS (\\Seen))\r\n* 1 EXPUNGE\r\n");
        peer.waitForClose();
    });
    Recorder rec;
    PushOptions options;
    options.timing.settle = 10min; // everything here is one burst
    PushService push(
        options, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(7, accountAt(fake.port()));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return !r.changes.empty(); }));
    EXPECT_EQ(push.status(7)->state, PushState::Idling);
    push.stop();
    EXPECT_EQ(rec.changes, std::vector<PushService::AccountId>{7});
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connecting", "idling", "changed"}));
    // Read-only: the inbox is examined, never selected, and nothing is stored.
    std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.lines.size(), 4u);
    EXPECT_NE(heard.lines[2].find("EXAMINE \"INBOX\""), std::string::npos);
    for (const auto& line : heard.lines) {
        EXPECT_EQ(line.find("SELECT"), std::string::npos) << line;
        EXPECT_EQ(line.find("STORE"), std::string::npos) << line;
    }
}

// A server may send news in the same write as its go-ahead to IDLE: nothing more comes on the
// socket to wake the loop, so the news must be seen with the go-ahead, not when the IDLE is
// next renewed (the server notes whether it was, when that DONE comes).
TEST(PushFake, NewsThatComeWithTheGoAheadAreToldAtOnce) {
    struct Row {
        const char* name;
        int carrier; // the IDLE whose go-ahead brings the news: 0 the first, 1 its renewal
    };
    const Row rows[] = {
        {"with the first go-ahead", 0},
        {"with the go-ahead of a renewal", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Certs c;
        Heard heard;
        Recorder rec;
        std::optional<bool> toldBeforeDone;
        FakeImapServer fake(c.certs.server, [&](FakeImapServer::Peer& peer) {
            const auto goAhead = [&](int idle) {
                return std::string(idle == r.carrier ? "+ idling\r\n* 4 EXISTS\r\n"
                                                     : "+ idling\r\n");
            };
            if (!upToIdle(peer, heard, "IMAP4rev1 IDLE", goAhead(0)))
                return;
            std::string tag = tagOf(heard.lines[3]);
            for (int idle = 0;; ++idle) {
                const auto done = peer.readLine();
                if (!done)
                    return;
                if (idle == r.carrier) {
                    std::lock_guard lock(rec.mutex);
                    toldBeforeDone = !rec.changes.empty();
                    rec.cv.notify_all();
                }
                peer.send(tag + " OK idle over\r\n");
                const auto again = peer.readLine();
                if (!again)
                    return;
                tag = tagOf(*again);
                peer.send(goAhead(idle + 1));
                if (idle == r.carrier)
                    break;
            }
            peer.waitForClose();
        });
        PushOptions options;
        options.timing.reIdle = 200ms;
        PushService push(
            options, [&](auto id) { rec.changed(id); },
            [&](auto id, auto& s) { rec.status(id, s); });
        push.addAccount(4, accountAt(fake.port()));
        ASSERT_TRUE(push.start());
        ASSERT_TRUE(rec.waitFor([&](auto& rr) { return !rr.changes.empty() && toldBeforeDone; }));
        push.stop();
        EXPECT_TRUE(*toldBeforeDone);
        EXPECT_EQ(rec.changes, std::vector<PushService::AccountId>{4}) << "told once, not again";
        EXPECT_EQ(rec.count(PushState::Retrying), 0u);
    }
}

// One EXISTS every quarter of a second: each call of onChanged costs a full log-in, so with the
// service's own timing two calls for the account are at least a few seconds apart. A lower
// bound only: a slow machine can only make the gap longer.
TEST(PushFake, ANoisyMailboxIsCheckedAtMostOnceInAFewSeconds) {
    constexpr auto kFewSeconds = 3s;
    Certs c;
    Heard heard;
    std::atomic<bool> quiet{false};
    FakeImapServer fake(c.certs.server, [&](FakeImapServer::Peer& peer) {
        if (!upToIdle(peer, heard, "IMAP4rev1 IDLE"))
            return;
        for (int exists = 2; exists < 200 && !quiet; ++exists) {
            if (!peer.send("* " + std::to_string(exists) + " EXISTS\r\n"))
                return;
            std::this_thread::sleep_for(250ms);
        }
        peer.waitForClose();
    });
    Recorder rec;
    PushService push(
        {}, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(5, accountAt(fake.port()));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.changes.size() >= 2; }));
    push.stop();
    quiet = true;
    EXPECT_GE(rec.changedAt[1] - rec.changedAt[0], kFewSeconds);
    EXPECT_EQ(rec.changes, (std::vector<PushService::AccountId>{5, 5}));
}

TEST(PushFake, AServerWithoutIdleGetsNoPushConnection) {
    Certs c;
    Heard heard;
    FakeImapServer fake(c.certs.server, [&](FakeImapServer::Peer& peer) {
        if (!upToIdle(peer, heard, "IMAP4rev1 LITERAL+"))
            return;
        if (auto line = peer.readLine()) {
            heard.add(*line);
            peer.send("* BYE\r\n" + tagOf(*line) + " OK bye\r\n");
        }
    });
    Recorder rec;
    PushService push(
        {}, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(1, accountAt(fake.port()));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.count(PushState::NoIdle) > 0; }));
    push.stop();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connecting", "no idle"}));
    EXPECT_NE(rec.statuses.back().reason.find("IDLE"), std::string::npos);
    std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.lines.size(), 3u);
    EXPECT_NE(heard.lines.back().find("LOGOUT"), std::string::npos);
}

TEST(PushFake, IdleIsRenewedBeforeTheServerForgetsUs) {
    Certs c;
    Heard heard;
    FakeImapServer fake(c.certs.server, [&](FakeImapServer::Peer& peer) {
        if (!upToIdle(peer, heard, "IMAP4rev1 IDLE"))
            return;
        for (int round = 0; round < 2; ++round) {
            const auto done = peer.readLine();
            if (!done)
                return;
            heard.add(*done);
            peer.send(tagOf(heard.lines[3]) + " OK idle over\r\n");
            const auto again = peer.readLine();
            if (!again)
                return;
            heard.add(*again);
            heard.lines[3] = *again; // the tag of the IDLE now running
            peer.send("+ idling\r\n");
        }
        peer.send("* 3 EXISTS\r\n");
        peer.waitForClose();
    });
    Recorder rec;
    PushOptions options;
    options.timing.reIdle = 200ms;
    PushService push(
        options, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(1, accountAt(fake.port()));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return !r.changes.empty(); }));
    push.stop();
    std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.lines.size(), 8u);
    EXPECT_EQ(heard.lines[4], "DONE\r\n");
    EXPECT_NE(heard.lines[5].find(" IDLE\r\n"), std::string::npos);
    EXPECT_EQ(heard.lines[6], "DONE\r\n");
    EXPECT_NE(heard.lines[7].find(" IDLE\r\n"), std::string::npos);
    EXPECT_EQ(rec.count(PushState::Retrying), 0u);
}

// Sends `line` again and again, never silent long enough for a read to time out and never
// answering, until the client has gone or the test is over.
void trickle(FakeImapServer::Peer& peer, const std::string& line, std::atomic<bool>& reached,
             const std::atomic<bool>& over) {
    reached = true;
    const auto end = std::chrono::steady_clock::now() + 2 * kHangGuard;
    while (!over && std::chrono::steady_clock::now() < end && peer.send(line))
        std::this_thread::sleep_for(300ms);
}

// Where a server can hold a push connection: each stalls there until the test ends.
struct Stall {
    const char* name;
    FakeImapServer::Mode mode;
    std::function<void(FakeImapServer::Peer&, Heard&, std::atomic<bool>&, const std::atomic<bool>&)>
        script;
};

const std::vector<Stall>& stalls() {
    static const std::vector<Stall> all = {
        {"a TLS handshake that never comes", FakeImapServer::Mode::Plain,
         [](auto& peer, auto&, auto& reached, auto& over) {
             reached = true;
             while (!over && peer.readLine()) {
             }
         }},
        {"a greeting that trickles in", FakeImapServer::Mode::Tls,
         [](auto& peer, auto&, auto& reached, auto& over) {
             peer.send("* OK");
             trickle(peer, ".", reached, over);
         }},
        {"a log-in answered with chatter only", FakeImapServer::Mode::Tls,
         [](auto& peer, auto&, auto& reached, auto& over) {
             peer.send("* OK ready\r\n");
             if (peer.readLine())
                 trickle(peer, "* OK still checking\r\n", reached, over);
         }},
        {"a renewal the server never ends", FakeImapServer::Mode::Tls,
         [](auto& peer, auto& heard, auto& reached, auto& over) {
             if (upToIdle(peer, heard, "IMAP4rev1 IDLE") && peer.readLine())
                 trickle(peer, "* OK still idling\r\n", reached, over);
         }},
    };
    return all;
}

// A fake server that plays one stall until the object goes.
struct StalledServer {
    StalledServer(const Certs& c, const Stall& stall)
        : server(
              c.certs.server,
              [this, &stall](FakeImapServer::Peer& peer) {
                  stall.script(peer, heard, reached, over);
              },
              stall.mode) {}
    ~StalledServer() { over = true; }
    std::uint16_t port() const { return server.port(); }

    Heard heard;
    std::atomic<bool> reached{false};
    std::atomic<bool> over{false};
    FakeImapServer server; // last: its thread uses the others
};

// Quitting never waits on a server: whatever a server does, stop() cancels the set-up or
// renewal under way (the loop itself never waits on one).
TEST(PushFake, StoppingNeverWaitsOnAServer) {
    Certs c;
    for (const Stall& stall : stalls()) {
        SCOPED_TRACE(stall.name);
        StalledServer fake(c, stall);
        PushOptions options;
        options.timing.reIdle = 100ms;
        PushService push(options, [](auto) {});
        push.addAccount(1, accountAt(fake.port()));
        ASSERT_TRUE(push.start());
        const auto guard = std::chrono::steady_clock::now() + kHangGuard;
        while (!fake.reached && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fake.reached);
        std::this_thread::sleep_for(400ms); // the client is waiting on the server now
        const auto before = std::chrono::steady_clock::now();
        push.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    }
}

// A set-up or renewal that never gets to IDLE ends at its deadline and is tried again later,
// however often the server says something meanwhile.
TEST(PushFake, ASetUpOrRenewalThatNeverIdlesEndsAtItsDeadline) {
    Certs c;
    for (const Stall& stall : stalls()) {
        if (stall.mode == FakeImapServer::Mode::Plain)
            continue; // the handshake has its own bound, shorter than any deadline
        SCOPED_TRACE(stall.name);
        StalledServer fake(c, stall);
        Recorder rec;
        PushOptions options;
        options.timing.reIdle = 100ms;
        options.timing.exchangeDeadline = 1s;
        options.timing.firstRetry = 1h;
        PushService push(
            options, [&](auto id) { rec.changed(id); },
            [&](auto id, auto& s) { rec.status(id, s); });
        push.addAccount(1, accountAt(fake.port()));
        ASSERT_TRUE(push.start());
        ASSERT_TRUE(rec.waitFor([](auto& r) { return r.count(PushState::Retrying) == 1; }));
        push.stop();
        const PushStatus& retrying = rec.statuses.back();
        EXPECT_EQ(retrying.state, PushState::Retrying);
        EXPECT_NE(retrying.reason.find("within 1 s"), std::string::npos) << retrying.reason;
    }
}

// One account's server stuck in a renewal does not keep another account's news from being told:
// the other keeps renewing, and its news comes once the first is stuck.
TEST(PushFake, AStuckRenewalDoesNotDelayAnotherAccount) {
    Certs c;
    Heard heard;
    std::atomic<bool> stuck{false};
    std::atomic<bool> over{false};
    FakeImapServer slow(c.certs.server, [&](FakeImapServer::Peer& peer) {
        if (upToIdle(peer, heard, "IMAP4rev1 IDLE") && peer.readLine())
            trickle(peer, "* OK still idling\r\n", stuck, over);
    });
    FakeImapServer busy(c.certs.server, [&](FakeImapServer::Peer& peer) {
        Heard own;
        if (!upToIdle(peer, own, "IMAP4rev1 IDLE"))
            return;
        std::string idleTag = tagOf(own.lines[3]);
        bool told = false;
        while (!over) {
            const auto done = peer.readLine();
            if (!done)
                return;
            peer.send(idleTag + " OK idle over\r\n");
            const auto again = peer.readLine();
            if (!again)
                return;
            idleTag = tagOf(*again);
            peer.send("+ idling\r\n");
            if (stuck && !told) {
                peer.send("* 2 EXISTS\r\n");
                told = true;
            }
        }
    });
    Recorder rec;
    PushOptions options;
    options.timing.reIdle = 300ms;
    options.timing.settle = 1ms;
    options.timing.firstRetry = 1h; // a reconnection would be told as a change too
    PushService push(
        options, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(1, accountAt(slow.port()));
    push.addAccount(2, accountAt(busy.port()));
    ASSERT_TRUE(push.start());
    EXPECT_TRUE(rec.waitFor(
        [](auto& r) { return std::ranges::count(r.changes, PushService::AccountId{2}) == 1; }));
    over = true;
    push.stop();
    EXPECT_TRUE(stuck);
    EXPECT_EQ(std::ranges::count(rec.changes, PushService::AccountId{1}), 0);
}

TEST(PushFake, ByeAndADroppedConnectionAreFollowedByAReconnection) {
    Certs c;
    Heard heard;
    FakeImapServer fake(
        c.certs.server,
        [&](FakeImapServer::Peer& peer) {
            if (!upToIdle(peer, heard, "IMAP4rev1 IDLE"))
                return;
            if (peer.index() == 0)
                peer.send("* BYE server shutting down\r\n"); // and the script ends: closed
            else if (peer.index() == 1)
                return; // dropped without a word
            else
                peer.waitForClose();
        },
        FakeImapServer::Mode::Tls, 3);
    Recorder rec;
    PushOptions options;
    options.timing.firstRetry = 10ms;
    options.timing.settle = 1ms;
    PushService push(
        options, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(1, accountAt(fake.port()));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.count(PushState::Idling) == 3; }));
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.changes.size() == 2; }));
    push.stop();
    // Each new connection may have missed news while the old one was down: one call each.
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"connecting", "idling", "retrying", "connecting", "idling",
                                        "changed", "retrying", "connecting", "idling", "changed"}));
    std::vector<std::string> reasons;
    for (const auto& s : rec.statuses)
        if (s.state == PushState::Retrying)
            reasons.push_back(s.reason);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_NE(reasons[0].find("server shutting down"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[1].find("closed"), std::string::npos) << reasons[1];
}

// After a sleep: an idling connection that looks alive and one waiting out a long back-off are
// both made anew at once (the back-off here is longer than the test may take), and each account
// is checked once its new connection idles.
TEST(PushFake, ReconnectAllMakesEveryConnectionAnewAtOnce) {
    Certs c;
    Heard heard;
    FakeImapServer idler(
        c.certs.server,
        [&](FakeImapServer::Peer& peer) {
            if (upToIdle(peer, heard, "IMAP4rev1 IDLE"))
                peer.waitForClose();
        },
        FakeImapServer::Mode::Tls, 2);
    FakeImapServer refuser(
        c.certs.server,
        [&](FakeImapServer::Peer& peer) {
            if (peer.index() == 0) {
                peer.send("* BYE not now\r\n");
                return;
            }
            if (upToIdle(peer, heard, "IMAP4rev1 IDLE"))
                peer.waitForClose();
        },
        FakeImapServer::Mode::Tls, 2);
    Recorder rec;
    PushOptions options;
    options.timing.firstRetry = 1h;
    options.timing.settle = 1ms;
    PushService push(
        options, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(1, accountAt(idler.port()));
    push.addAccount(2, accountAt(refuser.port()));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) {
        return r.count(PushState::Idling) == 1 && r.count(PushState::Retrying) == 1;
    }));
    push.reconnectAll();
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.count(PushState::Idling) == 3; }));
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.changes.size() == 2; }));
    push.stop();
    std::vector<PushService::AccountId> checked = rec.changes;
    std::ranges::sort(checked);
    EXPECT_EQ(checked, (std::vector<PushService::AccountId>{1, 2}));
    EXPECT_EQ(rec.count(PushState::Retrying), 1u); // the drop was ours, not a failure
}

TEST(PushFake, RetriesWaitLongerEachTimeUpToTheLongest) {
    Certs c;
    // A port nobody listens on: every attempt is refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    close(probe);

    Recorder rec;
    PushOptions options;
    options.timing.firstRetry = 2ms;
    options.timing.longestRetry = 16ms;
    PushService push(
        options, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(1, accountAt(ntohs(addr.sin_port)));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.count(PushState::Retrying) >= 6; }));
    push.stop();
    std::vector<long> waits;
    std::vector<std::size_t> failures;
    for (const auto& s : rec.statuses) {
        if (s.state == PushState::Retrying && waits.size() < 6) {
            waits.push_back(static_cast<long>(s.retryIn.count()));
            failures.push_back(s.failures);
        }
    }
    EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 16, 16}));
    EXPECT_EQ(failures, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(rec.changes.empty());
}

// --- The real Dovecot. ------------------------------------------------------------------------

TEST(PushDovecot, ADeliveryWhileIdlingCallsBackAndChangesNoFlag) {
    if (!DovecotServer::installed())
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
    DovecotServer server;
    server.addUser("alice@example.org", "pw");
    setenv("SSL_CERT_FILE", server.certificates().caCert.c_str(), 1);
    server.start();
    const std::string mail = "From: A <a@example.org>\r\nSubject: first\r\n\r\nhello\r\n";
    server.deliver("alice@example.org", {mail, "", {}, true});
    server.deliver("alice@example.org", {mail, "F", {}, false});

    Recorder rec;
    PushService push(
        {}, [&](auto id) { rec.changed(id); }, [&](auto id, auto& s) { rec.status(id, s); });
    push.addAccount(3, accountAt(server.port(), u"alice", u"pw"));
    ASSERT_TRUE(push.start());
    ASSERT_TRUE(rec.waitFor([](auto& r) { return r.count(PushState::Idling) > 0; }))
        << server.logText();
    const auto before = server.readFlags("alice@example.org");
    server.deliver("alice@example.org", {mail, "", {}, true});
    ASSERT_TRUE(rec.waitFor([](auto& r) { return !r.changes.empty(); })) << server.logText();
    push.stop();
    EXPECT_EQ(rec.changes, std::vector<PushService::AccountId>{3});
    const auto after = server.readFlags("alice@example.org");
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const auto& [key, flags] : before)
        EXPECT_EQ(after.at(key), flags) << key;
    for (const auto& [key, flags] : after)
        EXPECT_FALSE(flags.contains("\\Seen")) << key;
}

} // namespace
} // namespace qm::test
