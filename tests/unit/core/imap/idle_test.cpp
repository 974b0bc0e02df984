/*
 * Tests IMAP IDLE handling at two levels. scanIdle reads what a server sends during IDLE from a
 * buffer, counting mailbox changes and stopping at a go-ahead, a BYE, a tagged answer or an error.
 * The Session tests use a ScriptedTransport whose steps pair an expected client write with the
 * server's reply. They follow the call order readGreeting, startIdle, readIdle as often as wanted,
 * then endIdle, and check both the results and exactly what the client wrote.
 */
#include "notifier/core/imap/idle.h"
#include "notifier/core/imap/session.h"
#include "tests/unit/core/imap/scripted_transport.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qm::core::imap {
namespace {

using Step = ScriptedTransport::Step;

TEST(IdleScanTest, ReadsWhatAnIdlingServerSays) {
    struct Row {
        const char* name;
        std::string in;
        std::size_t consumed;
        std::size_t changes;
        bool idling;
        std::optional<std::string> bye;
        std::optional<std::string> tag;
        bool error;
    };
    // 305 characters, beyond the 256-character line limit set below, so the scan must end with an
    // error instead of waiting for more.
    const std::string big = "* OK " + std::string(300, 'x') + "\r\n";
    // consumed counts only whole responses. In the tagged row only the 13 bytes of qm5 OK done are
    // taken and the EXISTS after it is left, and a half response is not consumed at all. EXISTS,
    // RECENT, EXPUNGE (lowercase too) and FETCH each count as one change, while an untagged OK
    // counts none.
    const std::vector<Row> rows = {
        {"go-ahead", "+ idling\r\n", 10, 0, true, {}, {}, false},
        {"bare go-ahead", "+\r\n", 3, 0, true, {}, {}, false},
        {"new letter", "* 4 EXISTS\r\n* 1 RECENT\r\n", 24, 2, false, {}, {}, false},
        {"letter gone", "* 3 expunge\r\n", 13, 1, false, {}, {}, false},
        {"flags changed", "* 2 FETCH (FLAGS (\\Seen))\r\n", 27, 1, false, {}, {}, false},
        {"keep-alive says nothing", "* OK Still here\r\n", 17, 0, false, {}, {}, false},
        {"bye", "* BYE shutting down\r\n", 21, 0, false, "shutting down", {}, false},
        {"tagged answer ends the scan",
         "qm5 OK done\r\n* 9 EXISTS\r\n",
         13,
         0,
         false,
         {},
         "qm5",
         false},
        {"half a response waits", "* 4 EXI", 0, 0, false, {}, {}, false},
        {"whole then half", "* 4 EXISTS\r\n* 5 EXI", 12, 1, false, {}, {}, false},
        {"a literal inside a fetch",
         "* 2 FETCH (FLAGS () BODY[] {3}\r\nabc)\r\n",
         38,
         1,
         false,
         {},
         {},
         false},
        {"not IMAP", "hello\r\n", 0, 0, false, {}, {}, true},
        {"bare LF", "* 4 EXISTS\n", 0, 0, false, {}, {}, true},
        {"line beyond the bound", big, 0, 0, false, {}, {}, true},
    };
    Limits limits;
    limits.maxLine = 256;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const IdleScan scan = scanIdle(row.in, limits);
        EXPECT_EQ(scan.consumed, row.consumed);
        EXPECT_EQ(scan.changes, row.changes);
        EXPECT_EQ(scan.idling, row.idling);
        EXPECT_EQ(scan.byeText, row.bye);
        EXPECT_EQ(scan.tag, row.tag);
        EXPECT_EQ(scan.error.has_value(), row.error);
    }
}

// IDLE must appear as a whole capability: IDLEX and AUTH=IDLE do not count, and an empty list has
// none.
TEST(IdleScanTest, IdleIsFoundAmongTheCapabilities) {
    EXPECT_TRUE(hasIdle(CapabilityData{{"IMAP4REV1", "IDLE", "LITERAL+"}}));
    EXPECT_FALSE(hasIdle(CapabilityData{{"IMAP4REV1", "IDLEX", "AUTH=IDLE"}}));
    EXPECT_FALSE(hasIdle(CapabilityData{}));
}

TEST(SessionIdleTest, IdlesReportsChangesAndEndsWithDone) {
    // Each step pairs the text the client must write, empty for none, with what the server then
    // sends.
    ScriptedTransport server({
        {"", "* OK ready\r\n"},
        {"qm1 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1 IDLE\r\nqm1 OK done\r\n"},
        {"qm2 IDLE\r\n", "+ idling\r\n"},
        {"", "* 5 EXISTS\r\n* 1 RECENT\r\n* 3 FETCH (FLAGS (\\Seen))\r\n"},
        {"DONE\r\n", "* 6 EXISTS\r\nqm2 OK IDLE terminated\r\n"},
    });
    Session session(server);
    ASSERT_TRUE(session.readGreeting().ok());
    auto capabilities = session.capabilities();
    ASSERT_TRUE(capabilities.ok());
    EXPECT_TRUE(hasIdle(*capabilities));
    auto started = session.startIdle();
    ASSERT_TRUE(started.ok()) << describe(started.error());
    // One read allowed: it brings the three changes, and may have left more behind.
    auto news = session.readIdle(1);
    ASSERT_TRUE(news.ok()) << describe(news.error());
    // EXISTS, RECENT and FETCH make three changes, and more is set because one read was all that
    // was allowed.
    EXPECT_EQ(news->changes, 3u);
    EXPECT_TRUE(news->more);
    // endIdle writes DONE and reads up to the tagged OK, counting the EXISTS that arrives before
    // it.
    auto ended = session.endIdle();
    ASSERT_TRUE(ended.ok()) << describe(ended.error()) << " " << server.mismatch();
    EXPECT_EQ(ended->changes, 1u);
    // Tags rise with each command, qm1 then qm2, and DONE carries no tag.
    EXPECT_EQ(server.written(), "qm1 CAPABILITY\r\nqm2 IDLE\r\nDONE\r\n");
}

TEST(SessionIdleTest, EndsOnWhatEndsTheIdle) {
    struct Row {
        const char* name;
        std::string talk;
        bool hangUp;
        ErrorKind kind;
    };
    // With hangUp, the transport closes after its last step. A BYE gives Bye, a close without BYE
    // gives Closed, and a tagged NO for the IDLE gives Rejected. A tag for no pending command, or
    // a second go-ahead, is Malformed.
    const std::vector<Row> rows = {
        {"the server says bye and closes", "* BYE restarting\r\n", true, ErrorKind::Bye},
        {"the connection drops", "", true, ErrorKind::Closed},
        {"the server ends the IDLE itself", "qm1 NO timed out\r\n", false, ErrorKind::Rejected},
        {"an answer to no command", "qm9 OK what\r\n", false, ErrorKind::Malformed},
        {"a second go-ahead", "+ again\r\n", false, ErrorKind::Malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No CAPABILITY is sent here, so IDLE is the first command and takes tag qm1.
        std::vector<Step> steps = {{"", "* OK ready\r\n"}, {"qm1 IDLE\r\n", "+ idling\r\n"}};
        if (!row.talk.empty())
            steps.push_back({"", row.talk});
        ScriptedTransport server(steps, SIZE_MAX, row.hangUp);
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        ASSERT_TRUE(session.startIdle().ok());
        auto news = session.readIdle(4);
        ASSERT_FALSE(news.ok());
        EXPECT_EQ(news.error().kind, row.kind) << describe(news.error());
        EXPECT_FALSE(session.endIdle().ok()); // nothing more is sent on a failed connection
        EXPECT_EQ(server.written(), "qm1 IDLE\r\n");
    }
}

// What comes in the same read as the go-ahead is read with it: a caller that then waits on the
// socket would not hear of it until the next renewal.
TEST(SessionIdleTest, ResponsesThatComeWithTheGoAheadAreCounted) {
    struct Row {
        const char* name;
        std::string withGoAhead{}; // after "+ idling\r\n", in the same read
        std::string later{};       // what the server says next
        std::size_t startChanges = 0;
        std::size_t laterChanges = 0;
        std::optional<ErrorKind> startFails{};
    };
    // In the third row the EXPUNGE is split across two reads. startIdle counts only the whole
    // EXISTS, and readIdle counts the EXPUNGE once it is complete, so nothing is lost or counted
    // twice.
    const std::vector<Row> rows = {
        {.name = "the go-ahead alone", .later = "* 4 EXISTS\r\n", .laterChanges = 1},
        {.name = "news with the go-ahead",
         .withGoAhead = "* 4 EXISTS\r\n* 1 RECENT\r\n* OK still here\r\n",
         .startChanges = 2},
        {.name = "news and half of the next response",
         .withGoAhead = "* 4 EXISTS\r\n* 2 EXPU",
         .later = "NGE\r\n",
         .startChanges = 1,
         .laterChanges = 1},
        {.name = "the server ends the IDLE at once",
         .withGoAhead = "qm1 NO no idling today\r\n",
         .startFails = ErrorKind::Rejected},
        {.name = "a second go-ahead",
         .withGoAhead = "+ again\r\n",
         .startFails = ErrorKind::Malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Step> steps = {{"", "* OK ready\r\n"},
                                   {"qm1 IDLE\r\n", "+ idling\r\n" + row.withGoAhead}};
        if (!row.later.empty())
            steps.push_back({"", row.later});
        ScriptedTransport server(steps);
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        auto started = session.startIdle();
        // When startIdle fails, the session is not idling, so readIdle must fail too.
        if (row.startFails) {
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.error().kind, *row.startFails) << describe(started.error());
            EXPECT_FALSE(session.readIdle(1).ok());
            continue;
        }
        ASSERT_TRUE(started.ok()) << describe(started.error());
        EXPECT_EQ(started->changes, row.startChanges);
        auto news = session.readIdle(4);
        ASSERT_TRUE(news.ok()) << describe(news.error());
        EXPECT_EQ(news->changes, row.laterChanges) << "nothing counted twice";
        // Every scripted step must have been used, so no response was left unread.
        EXPECT_TRUE(server.finished());
    }
}

TEST(SessionIdleTest, AServerThatRefusesIdleLeavesTheSessionUsable) {
    ScriptedTransport server({
        {"", "* OK ready\r\n"},
        {"qm1 IDLE\r\n", "qm1 BAD unknown command\r\n"},
        {"qm2 LOGOUT\r\n", "* BYE\r\nqm2 OK\r\n"},
    });
    Session session(server);
    ASSERT_TRUE(session.readGreeting().ok());
    // A BAD reply to IDLE is reported as Rejected.
    auto started = session.startIdle();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, ErrorKind::Rejected);
    EXPECT_FALSE(session.readIdle(1).ok());
    // Logout still works afterwards and takes the next tag, qm2, and the script must end fully
    // used.
    session.logout();
    EXPECT_TRUE(server.finished()) << server.mismatch();
}

} // namespace
} // namespace qm::core::imap
