/*
 * Tests Session by having it talk to a ScriptedTransport, which replays a fixed conversation. Each
 * Step pairs the bytes the client is expected to write with the server's reply. greeted puts the
 * server's greeting first, so every script opens with the server speaking. Each test follows the
 * same order: construct the transport, wrap it in a Session, call readGreeting, then login, then
 * the mailbox commands. Afterwards finished, unmatched and written show whether the session wrote
 * exactly the scripted bytes and nothing more.
 */
#include "notifier/core/imap/session.h"
#include "tests/unit/core/imap/scripted_transport.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace qm::core::imap {
namespace {

using Step = ScriptedTransport::Step;
using namespace std::string_literals;

// Advertises capabilities in a bracketed code on the greeting line, so greeting parsing must skip
// past a response code.
const std::string kGreeting = "* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] ready.\r\n";

// The greeting step expects an empty write because the server speaks before the client sends
// anything.
std::vector<Step> greeted(std::vector<Step> rest) {
    rest.insert(rest.begin(), Step{"", kGreeting});
    return rest;
}

// The letters a check reads: flags, envelope, the header fields and the start of the text.
FetchItems checkItems() {
    // Each section is a name, an optional origin and a length. The header section has no origin
    // and is asked for whole. The TEXT section with origin 0 and length 300 becomes
    // BODY.PEEK[TEXT]<0.300> in the qm4 command.
    FetchItems items;
    items.flags = true;
    items.envelope = true;
    items.sections = {{"HEADER.FIELDS (DATE FROM SUBJECT)", std::nullopt, 0}, {"TEXT", 0u, 300}};
    return items;
}

// One complete check run, byte for byte, covering several cases. The password's quote and
// backslash are escaped inside a quoted string. Two untagged SEARCH lines are joined into one
// result. The FETCH is asked in sorted order. Stray FETCH responses are ignored, and one letter's
// data split over two responses is merged.
TEST(Session, WholeCheckWritesExactlyTheseCommands) {
    const std::vector<Step> script = greeted({
        {"qm1 LOGIN \"alice@example.org\" \"se\\\"cr\\\\et\"\r\n",
         "qm1 OK [CAPABILITY IMAP4rev1] Logged in\r\n"},
        {"qm2 EXAMINE \"INBOX\"\r\n",
         "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Work)\r\n"
         "* OK [PERMANENTFLAGS ()] Read-only mailbox.\r\n"
         "* 3 EXISTS\r\n* 0 RECENT\r\n"
         "* OK [UIDVALIDITY 1700000000] UIDs valid\r\n"
         "* OK [UIDNEXT 7] Predicted next UID\r\n"
         "qm2 OK [READ-ONLY] Examine completed.\r\n"},
        {"qm3 UID SEARCH UNSEEN\r\n", "* SEARCH 6 2\r\n* SEARCH 4\r\nqm3 OK Search completed.\r\n"},
        {"qm4 UID FETCH 2,4,6 (UID FLAGS ENVELOPE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)] "
         "BODY.PEEK[TEXT]<0.300>)\r\n",
         "* 1 FETCH (UID 2 FLAGS (\\Flagged) ENVELOPE (NIL \"two\" NIL NIL NIL NIL NIL NIL NIL "
         "NIL) BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {14}\r\nSubject: two\r\n BODY[TEXT]<0> "
         "{3}\r\nabc)\r\n"
         "* 3 FETCH (FLAGS (\\Seen))\r\n" // news about another letter, without a UID
         "* 2 FETCH (UID 4 FLAGS () ENVELOPE (NIL \"four\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n"
         "* 2 FETCH (UID 4 BODY[TEXT]<0> NIL)\r\n" // the rest of it in a second response
         "* 9 FETCH (UID 99 FLAGS ())\r\n"         // a letter not asked for
         "qm4 OK Fetch completed.\r\n"},
        {"qm5 LOGOUT\r\n", "* BYE Logging out\r\nqm5 OK Logout completed.\r\n"},
    });
    // Whole replies, and the same bytes one at a time: framing must not care how they arrive.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
        // Chunk size 7 splits CRLFs and the {14} and {3} literals at odd places, and size 1 splits
        // every byte.
        SCOPED_TRACE(chunk);
        ScriptedTransport server(script, chunk);
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        ASSERT_TRUE(session.login("alice@example.org", R"(se"cr\et)").ok()) << server.mismatch();
        // The three numbers come from the untagged EXISTS, UIDVALIDITY and UIDNEXT lines, not from
        // the tagged OK.
        auto box = session.examineInbox();
        ASSERT_TRUE(box.ok()) << describe(box.error());
        EXPECT_EQ(box->uidValidity, 1700000000u);
        EXPECT_EQ(box->exists, 3u);
        EXPECT_EQ(box->uidNext, 7u);
        auto unseen = session.uidSearchUnseen();
        ASSERT_TRUE(unseen.ok());
        // 6 and 2 come from the first SEARCH line and 4 from the second, kept in arrival order
        // rather than sorted.
        EXPECT_EQ(*unseen, (std::vector<std::uint32_t>{6, 2, 4}));

        // Asked in search order; letter 6 went away meanwhile and is left out.
        auto letters = session.uidFetch(*unseen, checkItems());
        ASSERT_TRUE(letters.ok()) << describe(letters.error());
        // Only UIDs 2 and 4 come back. UID 6 got no response, the "* 3 FETCH" without a UID is
        // ignored, and UID 99 was never requested.
        ASSERT_EQ(letters->size(), 2u);
        const FetchData& two = (*letters)[0];
        EXPECT_EQ(two.uid, 2u);
        EXPECT_EQ(two.flags, std::vector<std::string>{"\\Flagged"});
        EXPECT_EQ(two.envelope->subject, "two");
        // The header section's content is the 14-byte literal ("Subject: two" plus CRLF). Its
        // origin stays empty because the response carried no <n>.
        EXPECT_EQ(two.sections, (std::vector<BodySection>{{"HEADER.FIELDS (DATE FROM SUBJECT)",
                                                           std::nullopt, "Subject: two\r\n"},
                                                          {"TEXT", 0u, "abc"}}));
        const FetchData& four = (*letters)[1];
        EXPECT_EQ(four.uid, 4u);
        EXPECT_EQ(four.envelope->subject, "four");
        // BODY[TEXT]<0> NIL keeps the section with origin 0 but no content, unlike a section that
        // is absent.
        EXPECT_EQ(four.sections, (std::vector<BodySection>{{"TEXT", 0u, std::nullopt}}));

        // finished confirms the script ran to its end, so LOGOUT was written and its tagged OK was
        // read.
        session.logout();
        EXPECT_TRUE(server.finished()) << server.mismatch();
        EXPECT_EQ(server.unmatched(), "");
    }
}

// Arguments that a quoted string can carry are quoted with escapes. Arguments holding bytes
// outside that, or CR and LF, go as a synchronizing literal {n}: the session waits for a "+" reply
// before writing the bytes. In the line-break row the 13 bytes are counted as a, CR, LF and "qm9
// LOGOUT", so the embedded command travels only as literal data. In the last row an untagged OK
// arrives before the continuation and must be skipped while waiting.
TEST(Session, LoginArgumentsNeverBreakTheCommand) {
    const std::string utf8 = "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c"; // пароль
    const struct {
        const char* name;
        std::string user, password;
        std::vector<Step> script; // after the greeting
    } rows[] = {
        {"plain", "bob", "secret", {{"qm1 LOGIN \"bob\" \"secret\"\r\n", "qm1 OK\r\n"}}},
        {"empty password", "bob", "", {{"qm1 LOGIN \"bob\" \"\"\r\n", "qm1 OK\r\n"}}},
        {"command-like password",
         "bob",
         "x\" \"y\")",
         {{"qm1 LOGIN \"bob\" \"x\\\" \\\"y\\\")\"\r\n", "qm1 OK\r\n"}}},
        {"utf-8 password as a literal",
         "bob",
         utf8,
         {{"qm1 LOGIN \"bob\" {12}\r\n", "+ OK\r\n"}, {utf8 + "\r\n", "qm1 OK\r\n"}}},
        {"line break in the password as a literal",
         "bob",
         "a\r\nqm9 LOGOUT",
         {{"qm1 LOGIN \"bob\" {13}\r\n", "+ OK\r\n"}, {"a\r\nqm9 LOGOUT\r\n", "qm1 OK\r\n"}}},
        {"both as literals, untagged news in between",
         utf8,
         utf8,
         {{"qm1 LOGIN {12}\r\n", "* OK still here\r\n+ go on\r\n"},
          {utf8 + " {12}\r\n", "+ OK\r\n"},
          {utf8 + "\r\n", "qm1 OK\r\n"}}},
    };
    // Each row gets a fresh transport and session, so tags restart at qm1.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedTransport server(greeted(row.script));
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        auto r = session.login(row.user, row.password);
        EXPECT_TRUE(r.ok()) << describe(r.error()) << server.mismatch();
        EXPECT_TRUE(server.finished());
        EXPECT_EQ(server.unmatched(), "");
    }
}

// Three ways LOGIN fails: a tagged NO after sending, a NO in place of the literal's continuation,
// and an argument that cannot be sent at all.
TEST(Session, LoginRefusalsAndUnsendableArguments) {
    {
        SCOPED_TRACE("wrong password");
        ScriptedTransport server(
            greeted({{"qm1 LOGIN \"bob\" \"nope\"\r\n",
                      "qm1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"},
                     {"qm2 LOGOUT\r\n", "* BYE\r\nqm2 OK\r\n"}}));
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        auto r = session.login("bob", "nope");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Rejected);
        EXPECT_NE(r.error().detail.find("Authentication failed."), std::string::npos);
        session.logout(); // a refusal leaves the session able to say goodbye
        EXPECT_TRUE(server.finished());
    }
    {
        SCOPED_TRACE("literal refused before the password is sent");
        // The two-byte password must go as a literal. The server's NO arrives where "+" was
        // awaited, so the password bytes are never written and unmatched stays empty.
        ScriptedTransport server(greeted({{"qm1 LOGIN \"bob\" {2}\r\n", "qm1 NO too long\r\n"}}));
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        auto r = session.login("bob", "\xc3\xa9");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Rejected);
        EXPECT_EQ(server.unmatched(), "");
    }
    {
        SCOPED_TRACE("NUL byte");
        ScriptedTransport server(greeted({}));
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        // The s suffix keeps the embedded NUL in the string. The session refuses before writing
        // anything, not even the start of the LOGIN line.
        auto r = session.login("bob", "a\0b"s);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Unsendable);
        EXPECT_EQ(server.written(), "");
    }
}

// Only an untagged OK or PREAUTH greeting is accepted. A BYE, a tagged line, another protocol's
// banner or untagged data is an ErrorKind::Greeting error. After PREAUTH, login succeeds without
// writing anything. The last row's greeting is 3 << 20 bytes with no line end, so the line limit
// trips before any CRLF is found.
TEST(Session, Greetings) {
    const struct {
        const char* name;
        std::string greeting;
        std::optional<ErrorKind> error;
        std::string loginWrites; // what Login then sends
    } rows[] = {
        {"ok", "* OK ready\r\n", std::nullopt, "qm1 LOGIN \"u\" \"p\"\r\n"},
        {"preauth: no login", "* PREAUTH hello\r\n", std::nullopt, ""},
        {"bye", "* BYE too many connections\r\n", ErrorKind::Greeting, ""},
        {"tagged", "a1 OK hi\r\n", ErrorKind::Greeting, ""},
        {"smtp", "220 mail.example.org ESMTP\r\n", ErrorKind::Greeting, ""},
        {"pop3", "+OK POP3 ready\r\n", ErrorKind::Greeting, ""},
        {"untagged data", "* 3 EXISTS\r\n", ErrorKind::Greeting, ""},
        {"line too long", std::string(3 << 20, 'x'), ErrorKind::TooBig, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second step has no expected bytes. It answers the ok row's LOGIN, whose written
        // bytes are then compared through written() instead.
        ScriptedTransport server({{"", row.greeting}, {std::nullopt, "qm1 OK\r\n"}});
        Session session(server);
        auto r = session.readGreeting();
        ASSERT_EQ(r.ok(), !row.error.has_value());
        if (row.error) {
            EXPECT_EQ(r.error().kind, *row.error) << describe(r.error());
            continue;
        }
        ASSERT_TRUE(session.login("u", "p").ok());
        EXPECT_EQ(server.written(), row.loginWrites);
    }
}

// A server that breaks the conversation in the middle of a search; afterwards the session
// sends nothing more, not even LOGOUT.
TEST(Session, BrokenConversations) {
    // Each row replaces the reply to qm2's search. With hangUp set, the transport closes after
    // sending it. An empty reply without a hang-up leaves the session waiting until it times out.
    // A tag other than qm2, an unasked "+", a non-number in SEARCH and an LF without CR all count
    // as malformed.
    const struct {
        const char* name;
        std::string reply;
        bool hangUp;
        ErrorKind error;
    } rows[] = {
        {"silence", "", false, ErrorKind::Timeout},
        {"hang-up", "* SEARCH 1\r\n", true, ErrorKind::Closed},
        {"bye then hang-up", "* BYE shutting down\r\n", true, ErrorKind::Bye},
        {"someone else's tag", "qm7 OK done\r\n", false, ErrorKind::Malformed},
        {"continuation nobody asked for", "+ go on\r\n", false, ErrorKind::Malformed},
        {"malformed data", "* SEARCH 1 two\r\nqm2 OK\r\n", false, ErrorKind::Malformed},
        {"bare LF", "* SEARCH 1\nqm2 OK\r\n", false, ErrorKind::Malformed},
        {"huge literal", "* 1 FETCH (BODY[] {4000000000}\r\n" + std::string(1000, 'x'), false,
         ErrorKind::TooBig},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedTransport server(greeted({{"qm1 LOGIN \"u\" \"p\"\r\n", "qm1 OK\r\n"},
                                          {"qm2 UID SEARCH UNSEEN\r\n", row.reply}}),
                                 SIZE_MAX, row.hangUp);
        Session session(server);
        ASSERT_TRUE(session.readGreeting().ok());
        ASSERT_TRUE(session.login("u", "p").ok());
        auto r = session.uidSearchUnseen();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, row.error) << describe(r.error());
        if (row.error == ErrorKind::Bye) {
            EXPECT_NE(r.error().detail.find("shutting down"), std::string::npos);
        }
        // The 4000000000-byte literal must be refused from its announced size, so the buffer peak
        // stays under 64 KiB even though 1000 bytes follow.
        EXPECT_LT(session.peakBufferBytes(), std::size_t{64} << 10);
        // After a broken conversation, logout and examineInbox write nothing. The empty
        // unmatched() proves no LOGOUT went out.
        session.logout();
        EXPECT_FALSE(session.examineInbox().ok());
        EXPECT_EQ(server.unmatched(), "");
    }
}

// Each answer is small, but they never stop: the command is cut off at the bound on all of
// its answers together, and the UIDs gathered so far are not kept.
TEST(Session, ServerThatKeepsTalkingIsCutOff) {
    // maxAnswers is counted in bytes across all of one command's responses. 80 lines give 960
    // bytes, which passes under 1000. 90 lines give 1080 bytes, which fails.
    Limits limits;
    limits.maxAnswers = 1000;
    std::string chatter;
    for (int i = 0; i < 90; ++i)
        chatter += "* SEARCH 1\r\n"; // 12 bytes each: 1080 in all
    for (const bool tooMuch : {false, true}) {
        SCOPED_TRACE(tooMuch);
        const std::string reply = (tooMuch ? chatter : chatter.substr(0, 960)) + "qm2 OK\r\n";
        ScriptedTransport server(greeted(
            {{"qm1 LOGIN \"u\" \"p\"\r\n", "qm1 OK\r\n"}, {"qm2 UID SEARCH UNSEEN\r\n", reply}}));
        Session session(server, limits);
        ASSERT_TRUE(session.readGreeting().ok());
        ASSERT_TRUE(session.login("u", "p").ok());
        auto r = session.uidSearchUnseen();
        ASSERT_EQ(r.ok(), !tooMuch);
        if (tooMuch) {
            EXPECT_EQ(r.error().kind, ErrorKind::TooBig);
        } else {
            // All 80 lines name UID 1, and each is kept, so the search result is not deduplicated.
            EXPECT_EQ(r->size(), 80u);
        }
    }
}

// A NO to EXAMINE is a Rejected error that leaves the connection open, so LOGOUT is still written
// and answered.
TEST(Session, RefusedExamineLeavesTheSessionUsable) {
    ScriptedTransport server(greeted({{"qm1 LOGIN \"u\" \"p\"\r\n", "qm1 OK\r\n"},
                                      {"qm2 EXAMINE \"INBOX\"\r\n", "qm2 NO [NONEXISTENT] no\r\n"},
                                      {"qm3 LOGOUT\r\n", "* BYE\r\nqm3 OK\r\n"}}));
    Session session(server);
    ASSERT_TRUE(session.readGreeting().ok());
    ASSERT_TRUE(session.login("u", "p").ok());
    auto box = session.examineInbox();
    ASSERT_FALSE(box.ok());
    EXPECT_EQ(box.error().kind, ErrorKind::Rejected);
    session.logout();
    EXPECT_TRUE(server.finished());
}

// When EXAMINE's answer lacks UIDVALIDITY and UIDNEXT, both read as zero rather than failing.
TEST(Session, ExamineWithoutUidValidityGivesZero) {
    ScriptedTransport server(greeted({{"qm1 LOGIN \"u\" \"p\"\r\n", "qm1 OK\r\n"},
                                      {"qm2 EXAMINE \"INBOX\"\r\n", "* 0 EXISTS\r\nqm2 OK\r\n"}}));
    Session session(server);
    ASSERT_TRUE(session.readGreeting().ok());
    ASSERT_TRUE(session.login("u", "p").ok());
    auto box = session.examineInbox();
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box->uidValidity, 0u);
    EXPECT_EQ(box->uidNext, 0u);
    EXPECT_EQ(box->exists, 0u);
}

// Thousands of scattered UIDs go out in several commands of bounded length, each with a tag of
// its own, and together they ask for each UID once.
TEST(Session, ManyUidsAreFetchedInSeveralShortCommands) {
    // 2000 even UIDs from 2 to 4000, none adjacent, so no a:b ranges can shorten them. Their
    // digits (4·1 + 45·2 + 450·3 + 1501·4 = 7448) plus 1999 commas make 9447 characters, too many
    // for one line of at most 8100.
    std::vector<std::uint32_t> uids;
    for (std::uint32_t uid = 2; uid <= 4000; uid += 2)
        uids.push_back(uid);
    // The fetch steps carry no expected bytes. The written commands are checked by parsing
    // written() below, and each reply returns one of the two UIDs.
    ScriptedTransport server(
        greeted({{"qm1 LOGIN \"u\" \"p\"\r\n", "qm1 OK\r\n"},
                 {std::nullopt, "* 1 FETCH (UID 2 FLAGS ())\r\nqm2 OK\r\n"},
                 {std::nullopt, "* 2 FETCH (UID 4000 FLAGS ())\r\nqm3 OK\r\n"}}));
    Session session(server);
    ASSERT_TRUE(session.readGreeting().ok());
    ASSERT_TRUE(session.login("u", "p").ok());
    FetchItems items;
    items.flags = true;
    auto letters = session.uidFetch(uids, items);
    ASSERT_TRUE(letters.ok()) << describe(letters.error());
    ASSERT_EQ(letters->size(), 2u);
    EXPECT_EQ((*letters)[0].uid, 2u);
    EXPECT_EQ((*letters)[1].uid, 4000u);

    // Parsing starts at the first fetch tag so the LOGIN line is skipped. getline splits on LF and
    // leaves each CR, hence the trailing "\r" in the 13-character tail check.
    std::istringstream lines(server.written().substr(server.written().find("qm2")));
    std::set<std::uint32_t> asked;
    int commands = 0;
    for (std::string line; std::getline(lines, line);) {
        ++commands;
        // Tags must rise by one per command: qm2, then qm3.
        const std::string head = "qm" + std::to_string(commands + 1) + " UID FETCH ";
        ASSERT_EQ(line.substr(0, head.size()), head);
        EXPECT_EQ(line.substr(line.size() - 13), " (UID FLAGS)\r");
        EXPECT_LE(line.size(), 8100u);
        // The UID set is the text between the command head and " (UID FLAGS)".
        std::istringstream set(line.substr(head.size(), line.find(" (") - head.size()));
        for (std::string n; std::getline(set, n, ',');) {
            ASSERT_EQ(n.find(':'), std::string::npos); // no two of these UIDs are adjacent
            // A false second member from insert would mean a UID was asked for twice across the
            // commands.
            EXPECT_TRUE(asked.insert(static_cast<std::uint32_t>(std::stoul(n))).second);
        }
    }
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(asked, std::set<std::uint32_t>(uids.begin(), uids.end()));
}

} // namespace
} // namespace qm::core::imap
