// The check's conversation with a scripted server: the exact commands it sends, what it reads
// again on a later check, and what it keeps when the server refuses or goes away.
#include "notifier/core/account_password.h"
#include "notifier/core/check_account.h"
#include "notifier/core/sntp.h"
#include "platform/data_protection.h"
#include "tests/unit/core/imap/scripted_transport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qm::core {
namespace {

using imap::ScriptedTransport;
using Step = ScriptedTransport::Step;

// The server's stream handed to the check; the test keeps the server to look at it after.
class Borrowed final : public imap::Transport {
public:
    // Holds only a reference, so the server it wraps must outlive it; the check owns and destroys
    // this wrapper, while the test keeps the ScriptedTransport to read its mismatch, finished and
    // unmatched state afterwards.
    explicit Borrowed(imap::Transport& inner) : inner_(inner) {}
    // Both methods pass everything straight through, so the bytes the check writes and reads are
    // exactly the ones the script matches.
    imap::Result<imap::Done, imap::Error> write(std::string_view bytes) override {
        return inner_.write(bytes);
    }
    imap::Result<std::size_t, imap::Error> readSome(std::span<char> into) override {
        return inner_.readSome(into);
    }

private:
    // Non-owning; it refers to the test's server for the whole life of the wrapper.
    imap::Transport& inner_;
};

// The connector captures server and connections by reference, so both must live until checkAccount
// returns. It checks that the host and port are the ones alice() sets, counts each call, ignores
// the cancellation and gives back a new Borrowed over the same server.
Connector to(imap::Transport& server, int& connections) {
    return [&server, &connections](const std::string& host, std::int32_t port,
                                   const std::shared_ptr<const imap::Cancellation>&)
               -> imap::Result<std::unique_ptr<imap::Transport>, imap::Error> {
        EXPECT_EQ(host, "imap.example.org");
        EXPECT_EQ(port, 993);
        ++connections;
        return std::unique_ptr<imap::Transport>(std::make_unique<Borrowed>(server));
    };
}

// Builds an IMAP literal: the byte count in braces, CRLF, then the bytes. For example,
// literal("abc") gives "{3}\r\nabc". The count is in bytes, so UTF-8 text counts each encoded
// byte.
std::string literal(const std::string& bytes) {
    return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes;
}

// The Date line is left out when date is empty, which is how a letter with no date is built. The
// block always ends with the blank line that closes a header.
std::string header(const std::string& date, const std::string& from, const std::string& subject) {
    std::string h;
    if (!date.empty())
        h += "Date: " + date + "\r\n";
    h += "From: " + from + "\r\nSubject: " + subject + "\r\n\r\n";
    return h;
}

// Builds one untagged FETCH reply. The sequence number and the UID are separate values, as on a
// real server. The reply names BODY[...]<0> while the request asked for BODY.PEEK[...]<0.65536>.
std::string headerData(int sequence, int uid, const std::string& header) {
    return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) +
           " BODY[HEADER.FIELDS (DATE FROM SUBJECT)]<0> " + literal(header) + ")\r\n";
}

// Must match the item list checkAccount sends, byte for byte; any difference in spacing or order
// makes the script step mismatch.
const std::string kHeaderItems = "(UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)]<0.65536>)";
// A single-part text/plain utf-8 7BIT body, used wherever a letter's whole text is read with
// BODY[TEXT].
const std::string kPlainStructure =
    R"(BODYSTRUCTURE ("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 12 2 NIL NIL NIL NIL))";

const std::string kNov12 = "Sun, 12 Nov 2023 10:00:00 +0000";
const std::string kNov13 = "Mon, 13 Nov 2023 10:00:00 +0000";
const std::string kNov14 = "Tue, 14 Nov 2023 10:00:00 +0000";
// Goes through the same localTimeFromSystem conversion the check applies, so expected times and
// parsed times are in the same zone.
LocalTime localFromUnix(std::int64_t seconds) {
    return localTimeFromSystem(std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}

// These are what the tests compare with times the check parses from kNov12, kNov13 and kNov14;
// each step is 86400 seconds, one day, like the date strings.
const LocalTime kNov12Local = localFromUnix(1699783200);
const LocalTime kNov13Local = localFromUnix(1699869600);
const LocalTime kNov14Local = localFromUnix(1699956000);

// Greeting, login, EXAMINE and the search; the tags then go on from qm4.
std::vector<Step> opening(const std::string& search, std::uint32_t uidValidity = 1700000000) {
    // The first string of each step is the exact command expected, and the second is the reply. An
    // empty command means the reply is the greeting, sent before anything is written. The search
    // list keeps the server's order, which the tests vary.
    return {
        {"", "* OK ready\r\n"},
        {"qm1 LOGIN \"alice@example.org\" \"pw\"\r\n", "qm1 OK Logged in\r\n"},
        {"qm2 EXAMINE \"INBOX\"\r\n", "* 9 EXISTS\r\n* OK [UIDVALIDITY " +
                                          std::to_string(uidValidity) +
                                          "] ok\r\nqm2 OK [READ-ONLY] done\r\n"},
        {"qm3 UID SEARCH UNSEEN\r\n", "* SEARCH " + search + "\r\nqm3 OK done\r\n"},
    };
}

// Takes steps by value, so it extends a copy and the caller's vector is left as it was.
std::vector<Step> then(std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// The tag must be the one right after the last command. For example, logout(7) follows qm6, and
// logout(4) follows the search at qm3 when nothing is fetched.
Step logout(int tag) {
    const std::string t = "qm" + std::to_string(tag);
    return {t + " LOGOUT\r\n", "* BYE bye\r\n" + t + " OK done\r\n"};
}

// Login and password match the LOGIN line in opening(), and host and port match what the connector
// expects. newestTakenAt stays at its default, so nothing counts as taken before.
AccountCopy alice() {
    AccountCopy a;
    a.domain = u"example.org";
    a.webMailUrl = u"https://mail.example.org/";
    a.login = u"alice";
    a.password = u"pw";
    a.imapHost = u"imap.example.org";
    a.imapPort = 993;
    return a;
}

// A fixed clock keeps every run the same; showLetterText decides whether any BODYSTRUCTURE or text
// fetch follows the headers.
CheckOptions withText(bool on) {
    CheckOptions o;
    o.showLetterText = on;
    o.now = [] { return localFromUnix(1750000000); }; // June 2025
    return o;
}

// finished is true only when the script ran to its end and the check wrote nothing the script did
// not expect.
struct Outcome {
    CheckResult result;
    std::string mismatch;
    bool finished = false;
};

// The server is new on each call, but memory is the caller's, so calls made in a row model later
// checks of the same inbox. Each call must connect exactly once.
Outcome check(const std::vector<Step>& script, const AccountCopy& account,
              const CheckOptions& options, FetchMemory& memory, bool hangUpAtEnd = false) {
    ScriptedTransport server(script, SIZE_MAX, hangUpAtEnd);
    int connections = 0;
    Outcome run;
    run.result = checkAccount(account, options, memory, to(server, connections));
    run.mismatch = server.mismatch();
    run.finished = server.finished() && server.unmatched().empty();
    EXPECT_EQ(connections, 1);
    return run;
}

// The first check of an inbox whose unseen letters come as 9, 4, 7: the headers of all three in
// one command, then the text of the one letter taken, read without setting \Seen.
const std::vector<Step> kFirstCheck = then(
    opening("9 4 7"),
    {
        {"qm4 UID FETCH 4,7,9 " + kHeaderItems + "\r\n",
         headerData(1, 4, header(kNov12, "Old <old@example.org>", "older")) +
             headerData(2, 7, header("", "Nobody <n@example.org>", "no date")) +
             headerData(3, 9, header(kNov13, "=?utf-8?Q?J=C3=B6rg?= <j@example.org>", " hi ")) +
             "qm4 OK done\r\n"},
        {"qm5 UID FETCH 9 (UID BODYSTRUCTURE)\r\n",
         "* 3 FETCH (UID 9 " + kPlainStructure + ")\r\nqm5 OK done\r\n"},
        {"qm6 UID FETCH 9 (UID BODY.PEEK[TEXT]<0.32768>)\r\n",
         "* 3 FETCH (UID 9 BODY[TEXT]<0> " + literal("Hello\r\n\r\nworld\r\n") +
             ")\r\nqm6 OK done\r\n"},
        logout(7),
    });

// The search lists 9 first, then the older 4 and the undated 7.
TEST(CheckAccount, FirstCheckReadsHeadersThenOnlyTheTextOfTakenLetters) {
    FetchMemory memory;
    const Outcome run = check(kFirstCheck, alice(), withText(true), memory);
    // On failure the mismatch text shows which command differed from the script.
    ASSERT_TRUE(run.finished) << run.mismatch;
    EXPECT_EQ(run.result.error, "");
    // 4 is older than 9, which came first; 7 has no date: both counted, neither taken.
    EXPECT_EQ(run.result.unseenCount, 3);
    // The newest taken time is the date of letter 9, the only letter taken.
    EXPECT_EQ(run.result.newestTakenAt, kNov13Local);
    ASSERT_EQ(run.result.letters.size(), 1u);
    const Letter& letter = run.result.letters[0];
    EXPECT_EQ(letter.receivedAt, kNov13Local);
    EXPECT_EQ(letter.domain, u"example.org");
    EXPECT_EQ(letter.webMailUrl, u"https://mail.example.org/");
    EXPECT_EQ(letter.login, u"alice");
    // The From name comes from a quoted-printable encoded word, decoded as UTF-8; the subject " hi
    // " is trimmed.
    EXPECT_EQ(letter.senderName, u"Jörg");
    EXPECT_EQ(letter.subject, u"hi");
    // The blank line between "Hello" and "world" becomes one space, not two.
    EXPECT_EQ(letter.bodyStart, u"Hello world");
    // headerFetches counts letters whose headers were read, three here, even though one command
    // read them all.
    EXPECT_EQ(run.result.stats.headerFetches, 3u);
    EXPECT_EQ(run.result.stats.bodyFetches, 1u);
    // Memory keeps the UIDVALIDITY and all three unseen letters, the ones not taken too, so a
    // later check need not fetch them again.
    EXPECT_EQ(memory.uidValidity, 1700000000u);
    EXPECT_EQ(memory.letters.size(), 3u);
}

TEST(CheckAccount, LaterChecksReadOnlyWhatIsNew) {
    FetchMemory memory;
    ASSERT_TRUE(check(kFirstCheck, alice(), withText(true), memory).finished);
    AccountCopy account = alice();
    // Stands in for the value the caller stores from the first result.
    account.newestTakenAt = kNov13Local;

    // 4 was read elsewhere meanwhile and 12 came: only 12 is read.
    const Outcome second = check(
        then(opening("9 7 12"),
             {
                 {"qm4 UID FETCH 12 " + kHeaderItems + "\r\n",
                  headerData(5, 12, header(kNov14, "New <n@example.org>", "newest")) +
                      "qm4 OK done\r\n"},
                 {"qm5 UID FETCH 12 (UID BODYSTRUCTURE)\r\n",
                  "* 5 FETCH (UID 12 " + kPlainStructure + ")\r\nqm5 OK done\r\n"},
                 {"qm6 UID FETCH 12 (UID BODY.PEEK[TEXT]<0.32768>)\r\n",
                  "* 5 FETCH (UID 12 BODY[TEXT]<0> " + literal("new text") + ")\r\nqm6 OK\r\n"},
                 logout(7),
             }),
        account, withText(true), memory);
    ASSERT_TRUE(second.finished) << second.mismatch;
    // All three count, though only 12 was fetched: 9 and 7 come from memory.
    EXPECT_EQ(second.result.unseenCount, 3);
    ASSERT_EQ(second.result.letters.size(), 1u);
    EXPECT_EQ(second.result.letters[0].subject, u"newest");
    EXPECT_EQ(second.result.letters[0].bodyStart, u"new text");
    EXPECT_EQ(second.result.newestTakenAt, kNov14Local);
    // Only the one new UID was fetched.
    EXPECT_EQ(second.result.stats.headerFetches, 1u);
    EXPECT_FALSE(memory.letters.contains(4)); // no longer unseen: forgotten

    // Nothing new: no letter is read at all.
    account.newestTakenAt = kNov14Local;
    // With every UID in memory, the search goes straight to LOGOUT at qm4.
    const Outcome third =
        check(then(opening("9 7 12"), {logout(4)}), account, withText(true), memory);
    ASSERT_TRUE(third.finished) << third.mismatch;
    EXPECT_EQ(third.result.unseenCount, 3);
    EXPECT_TRUE(third.result.letters.empty());
    // No FETCH command at all was sent.
    EXPECT_EQ(third.result.stats.fetchCommands, 0u);

    // The server renumbered its inbox: what was remembered names other letters now.
    const Outcome renumbered =
        check(then(opening("1", 1800000000),
                   {
                       {"qm4 UID FETCH 1 " + kHeaderItems + "\r\n",
                        headerData(1, 1, header(kNov12, "Old <old@example.org>", "older")) +
                            "qm4 OK done\r\n"},
                       logout(5),
                   }),
              account, withText(true), memory);
    ASSERT_TRUE(renumbered.finished) << renumbered.mismatch;
    EXPECT_EQ(renumbered.result.unseenCount, 1);
    EXPECT_EQ(memory.uidValidity, 1800000000u);
    // Only the letter seen under the new UIDVALIDITY is kept.
    EXPECT_EQ(memory.letters.size(), 1u);
}

// A letter dated after the check's own time (a sender's clock a year ahead) is announced once:
// its UID is remembered as taken, so later checks, each still earlier than its date, pass it by.
TEST(CheckAccount, ALetterFromTheFutureIsTakenOnce) {
    // Text is off, so no BODYSTRUCTURE or text step follows the headers.
    FetchMemory memory;
    AccountCopy account = alice();
    const Outcome first =
        check(then(opening("5"),
                   {
                       {"qm4 UID FETCH 5 " + kHeaderItems + "\r\n",
                        headerData(1, 5,
                                   header("Wed, 01 Jan 2026 10:00:00 +0000",
                                          "Ahead <a@example.org>", "from next year")) +
                            "qm4 OK done\r\n"},
                       logout(5),
                   }),
              account, withText(false), memory);
    ASSERT_TRUE(first.finished) << first.mismatch;
    ASSERT_EQ(first.result.letters.size(), 1u);
    // The 2026 date is held back to the fixed now(), not stored as it came.
    EXPECT_EQ(first.result.newestTakenAt, withText(false).now()); // never later than now
    // Two further rounds show that the skip holds each time, not only on the next check.
    for (int again = 0; again < 2; ++again) {
        account.newestTakenAt = first.result.newestTakenAt;
        const Outcome later =
            check(then(opening("5"), {logout(4)}), account, withText(false), memory);
        ASSERT_TRUE(later.finished) << later.mismatch;
        EXPECT_EQ(later.result.unseenCount, 1);
        EXPECT_TRUE(later.result.letters.empty()) << "check " << again + 2;
    }
}

// Without text the headers are followed straight by LOGOUT.
TEST(CheckAccount, WithoutTextOptionNoTextIsRead) {
    FetchMemory memory;
    const Outcome run = check(
        then(opening("9"),
             {{"qm4 UID FETCH 9 " + kHeaderItems + "\r\n",
               headerData(1, 9, header(kNov13, "A <a@example.org>", "s")) + "qm4 OK done\r\n"},
              logout(5)}),
        alice(), withText(false), memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    ASSERT_EQ(run.result.letters.size(), 1u);
    // The letter is still taken, with an empty start of text.
    EXPECT_EQ(run.result.letters[0].bodyStart, u"");
    EXPECT_EQ(run.result.stats.bodyFetches, 0u);
}

// Letters with the same text parts are read by one command; each part is decoded by its own
// charset and transfer encoding.
TEST(CheckAccount, TextPartsAreReadTogetherAndDecoded) {
    // Multipart/alternative: part 1 is quoted-printable utf-8 plain text, and part 2 is base64
    // koi8-r HTML.
    const std::string alternative =
        R"(BODYSTRUCTURE (("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "QUOTED-PRINTABLE" 9 1 NIL NIL NIL NIL))"
        R"(("TEXT" "HTML" ("CHARSET" "koi8-r") NIL NIL "BASE64" 8 1 NIL NIL NIL NIL) "ALTERNATIVE"))";
    FetchMemory memory;
    // The header command uses the range 1:3 because the UIDs are consecutive, where 4,7,9 was a
    // list.
    const Outcome run = check(
        then(opening("1 2 3"),
             {
                 {"qm4 UID FETCH 1:3 " + kHeaderItems + "\r\n",
                  headerData(1, 1, header(kNov12, "A <a@example.org>", "one")) +
                      headerData(2, 2, header(kNov13, "B <b@example.org>", "two")) +
                      headerData(3, 3, header(kNov14, "C <c@example.org>", "three")) +
                      "qm4 OK done\r\n"},
                 {"qm5 UID FETCH 1:3 (UID BODYSTRUCTURE)\r\n",
                  "* 1 FETCH (UID 1 " + alternative + ")\r\n* 2 FETCH (UID 2 " + kPlainStructure +
                      ")\r\n* 3 FETCH (UID 3 " + alternative + ")\r\nqm5 OK done\r\n"},
                 {"qm6 UID FETCH 1,3 (UID BODY.PEEK[1]<0.32768> BODY.PEEK[2]<0.32768>)\r\n",
                  "* 1 FETCH (UID 1 BODY[1]<0> " + literal("caf=C3=A9") + " BODY[2]<0> " +
                      literal("8NLJ18XU") + ")\r\n* 3 FETCH (UID 3 BODY[1]<0> NIL BODY[2]<0> " +
                      literal("PHA+8NLJ18XUPC9wPg==") + ")\r\nqm6 OK done\r\n"},
                 {"qm7 UID FETCH 2 (UID BODY.PEEK[TEXT]<0.32768>)\r\n",
                  "* 2 FETCH (UID 2 BODY[TEXT]<0> \"plain\")\r\nqm7 OK done\r\n"},
                 logout(8),
             }),
        alice(), withText(true), memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    ASSERT_EQ(run.result.letters.size(), 3u);
    // Letter 1 gives both parts' text in order, with a space between them.
    EXPECT_EQ(run.result.letters[0].bodyStart, u"café Привет");
    EXPECT_EQ(run.result.letters[1].bodyStart, u"plain");
    // Letter 3's plain part came back NIL, so only its HTML part's text remains.
    EXPECT_EQ(run.result.letters[2].bodyStart, u"Привет");
    // Four fetches: headers, structures, the shared parts of 1 and 3, and the whole text of 2.
    EXPECT_EQ(run.result.stats.fetchCommands, 4u);
}

// Letters with no text part of their own: one that only forwards a letter gives the forwarded
// text, one whose multipart type lost its boundary (a single part of type multipart, as Courier
// describes it) all of its text.
TEST(CheckAccount, ForwardedAndBoundlessLettersGiveTheirText) {
    // A message/rfc822 part whose inner body is quoted-printable text/plain, so the check asks for
    // BODY[1.1].
    const std::string forwarded =
        R"(BODYSTRUCTURE ("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 300 (NIL "Report" NIL NIL NIL NIL NIL NIL NIL NIL))"
        R"( ("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "QUOTED-PRINTABLE" 30 1 NIL NIL NIL NIL) 12 NIL NIL NIL NIL))";
    // A multipart/mixed type with no parts listed and no boundary parameter.
    const std::string boundless =
        R"(BODYSTRUCTURE ("MULTIPART" "MIXED" NIL NIL NIL "7BIT" 48 NIL NIL NIL NIL))";
    // For such a letter the check asks for these two header fields along with the whole text, as
    // qm7 shows.
    const std::string mimeHeader = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n";
    FetchMemory memory;
    const Outcome run =
        check(then(opening("1 2"),
                   {
                       {"qm4 UID FETCH 1:2 " + kHeaderItems + "\r\n",
                        headerData(1, 1, header(kNov12, "A <a@example.org>", "Fwd: Report")) +
                            headerData(2, 2, header(kNov13, "B <b@example.org>", "lost")) +
                            "qm4 OK done\r\n"},
                       {"qm5 UID FETCH 1:2 (UID BODYSTRUCTURE)\r\n",
                        "* 1 FETCH (UID 1 " + forwarded + ")\r\n* 2 FETCH (UID 2 " + boundless +
                            ")\r\nqm5 OK done\r\n"},
                       {"qm6 UID FETCH 1 (UID BODY.PEEK[1.1]<0.32768>)\r\n",
                        "* 1 FETCH (UID 1 BODY[1.1]<0> " +
                            literal("=D0=9E=D1=82=D1=87=D1=91=D1=82") + ")\r\nqm6 OK done\r\n"},
                       {"qm7 UID FETCH 2 (UID BODY.PEEK[HEADER.FIELDS (MIME-VERSION "
                        "CONTENT-TYPE)]<0.65536> "
                        "BODY.PEEK[TEXT]<0.32768>)\r\n",
                        "* 2 FETCH (UID 2 BODY[HEADER.FIELDS (MIME-VERSION CONTENT-TYPE)]<0> " +
                            literal(mimeHeader) + " BODY[TEXT]<0> " +
                            literal("Text of a letter\r\nwhose type lost its boundary.\r\n") +
                            ")\r\nqm7 OK done\r\n"},
                       logout(8),
                   }),
              alice(), withText(true), memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    ASSERT_EQ(run.result.letters.size(), 2u);
    EXPECT_EQ(run.result.letters[0].bodyStart, u"Отчёт");
    // The line breaks in the whole text become single spaces.
    EXPECT_EQ(run.result.letters[1].bodyStart, u"Text of a letter whose type lost its boundary.");
}

// A refusal of the whole set costs only the letter the server will not give.
// A multipart letter the server describes with text parts it then cannot give (no boundary in
// the letter, or one missing from its body): the letter's text is read as a whole instead.
TEST(CheckAccount, DescribedPartsThatGiveNothingFallBackToTheWholeText) {
    // Both structures declare the boundary "zz", but in each row the described parts come back
    // empty or NIL.
    const std::string oneText =
        R"(BODYSTRUCTURE (("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 20 1 NIL NIL NIL NIL))"
        R"( "MIXED" ("BOUNDARY" "zz") NIL NIL NIL))";
    const std::string twoTexts =
        R"(BODYSTRUCTURE (("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 20 1 NIL NIL NIL NIL))"
        R"( ("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "7BIT" 20 1 NIL NIL NIL NIL))"
        R"( "ALTERNATIVE" ("BOUNDARY" "zz") NIL NIL NIL))";
    // Each row differs only in the structure, the parts command and the parts answer; every other
    // step is shared.
    struct Row {
        const char* name;
        std::string structure;
        std::string partsCommand;
        std::string partsAnswer; // the FETCH response's items after the UID
    } const rows[] = {
        {"its one text part answered empty", oneText, "BODY.PEEK[1]<0.32768>",
         "BODY[1]<0> " + literal("")},
        {"its one text part answered NIL", oneText, "BODY.PEEK[1]<0.32768>", "BODY[1]<0> NIL"},
        {"both of its alternatives empty", twoTexts, "BODY.PEEK[1]<0.32768> BODY.PEEK[2]<0.32768>",
         "BODY[1]<0> " + literal("") + " BODY[2]<0> " + literal("")},
    };
    // The header names boundary zz, but the text given at qm7 has no "--zz" line in it.
    const std::string fields =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=zz\r\n\r\n";
    // Each row gets fresh memory and a fresh server, so no row affects another.
    for (const Row& row : rows) {
        FetchMemory memory;
        const Outcome run =
            check(then(opening("3"),
                       {
                           {"qm4 UID FETCH 3 " + kHeaderItems + "\r\n",
                            headerData(1, 3, header(kNov13, "C <c@example.org>", "odd")) +
                                "qm4 OK done\r\n"},
                           {"qm5 UID FETCH 3 (UID BODYSTRUCTURE)\r\n",
                            "* 1 FETCH (UID 3 " + row.structure + ")\r\nqm5 OK done\r\n"},
                           {"qm6 UID FETCH 3 (UID " + row.partsCommand + ")\r\n",
                            "* 1 FETCH (UID 3 " + row.partsAnswer + ")\r\nqm6 OK done\r\n"},
                           {"qm7 UID FETCH 3 (UID BODY.PEEK[HEADER.FIELDS (MIME-VERSION "
                            "CONTENT-TYPE)]<0.65536> BODY.PEEK[TEXT]<0.32768>)\r\n",
                            "* 1 FETCH (UID 3 BODY[HEADER.FIELDS (MIME-VERSION CONTENT-TYPE)]<0> " +
                                literal(fields) + " BODY[TEXT]<0> " +
                                literal("The words of a letter\r\nthat lost its parts.\r\n") +
                                ")\r\nqm7 OK done\r\n"},
                           logout(8),
                       }),
                  alice(), withText(true), memory);
        // The row's name goes first so a failure shows which case broke.
        ASSERT_TRUE(run.finished) << row.name << ": " << run.mismatch;
        ASSERT_EQ(run.result.letters.size(), 1u) << row.name;
        EXPECT_EQ(run.result.letters[0].bodyStart, u"The words of a letter that lost its parts.")
            << row.name;
    }
}

// After the NO for the whole set, the check asks for each UID alone and skips the one refused.
TEST(CheckAccount, RefusedLettersAreSkippedOneByOne) {
    FetchMemory memory;
    const Outcome run = check(
        then(opening("4 7 9"),
             {
                 {"qm4 UID FETCH 4,7,9 " + kHeaderItems + "\r\n",
                  "qm4 NO [EXPUNGEISSUED] Some messages were expunged\r\n"},
                 {"qm5 UID FETCH 4 " + kHeaderItems + "\r\n",
                  headerData(1, 4, header(kNov12, "A <a@example.org>", "four")) + "qm5 OK\r\n"},
                 {"qm6 UID FETCH 7 " + kHeaderItems + "\r\n", "qm6 NO expunged\r\n"},
                 {"qm7 UID FETCH 9 " + kHeaderItems + "\r\n",
                  headerData(2, 9, header(kNov13, "B <b@example.org>", "nine")) + "qm7 OK\r\n"},
                 logout(8),
             }),
        alice(), withText(false), memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    EXPECT_EQ(run.result.error, "");
    // The refused letter 7 is not counted.
    EXPECT_EQ(run.result.unseenCount, 2);
    ASSERT_EQ(run.result.letters.size(), 2u);
    // Both 4 and 9 are taken here, unlike 4 in the first check, where the search listed 9 before
    // it.
    EXPECT_EQ(run.result.letters[1].subject, u"nine");
}

// A letter refused on its own, in a round of one, is skipped too.
TEST(CheckAccount, RefusedLetterAloneIsSkipped) {
    FetchMemory memory;
    CheckOptions options = withText(false);
    // With batch 1 each UID gets its own command from the start, so no per-letter retry round
    // follows a refusal.
    options.batch = 1;
    const Outcome run = check(
        then(opening("4 7"),
             {
                 {"qm4 UID FETCH 4 " + kHeaderItems + "\r\n",
                  headerData(1, 4, header(kNov12, "A <a@example.org>", "four")) + "qm4 OK\r\n"},
                 {"qm5 UID FETCH 7 " + kHeaderItems + "\r\n", "qm5 NO expunged\r\n"},
                 logout(6),
             }),
        alice(), options, memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    EXPECT_EQ(run.result.error, "");
    // Only letter 4 counts; the refused 7 is skipped without an error.
    EXPECT_EQ(run.result.unseenCount, 1);
}

// Each letter is tried alone after the set is refused, and none is given.
TEST(CheckAccount, ServerThatGivesNoLetterAtAllIsAnError) {
    FetchMemory memory;
    const Outcome run =
        check(then(opening("4 7"),
                   {
                       {"qm4 UID FETCH 4,7 " + kHeaderItems + "\r\n", "qm4 NO no\r\n"},
                       {"qm5 UID FETCH 4 " + kHeaderItems + "\r\n", "qm5 NO no\r\n"},
                       {"qm6 UID FETCH 7 " + kHeaderItems + "\r\n", "qm6 NO no\r\n"},
                       logout(7),
                   }),
              alice(), withText(false), memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    // With no letter given, nothing is counted and the last refusal becomes the error; the check
    // still logs out.
    EXPECT_EQ(run.result.unseenCount, 0);
    EXPECT_EQ(run.result.error, "rejected: UID FETCH NO: no");
}

// The newer letter vanishes before its text is read: it is not counted, and the older one
// after it, no longer behind a newer one, is taken instead.
TEST(CheckAccount, LetterGoneBeforeItsTextLeavesTheNextOneToBeTaken) {
    // The reply at qm5 reports an EXPUNGE for sequence 2, which is UID 9, and gives no FETCH data.
    FetchMemory memory;
    const Outcome run = check(
        then(opening("9 4"),
             {
                 {"qm4 UID FETCH 4,9 " + kHeaderItems + "\r\n",
                  headerData(1, 4, header(kNov12, "A <a@example.org>", "four")) +
                      headerData(2, 9, header(kNov13, "B <b@example.org>", "nine")) +
                      "qm4 OK done\r\n"},
                 {"qm5 UID FETCH 9 (UID BODYSTRUCTURE)\r\n", "* 2 EXPUNGE\r\nqm5 OK done\r\n"},
                 {"qm6 UID FETCH 4 (UID BODYSTRUCTURE)\r\n",
                  "* 1 FETCH (UID 4 " + kPlainStructure + ")\r\nqm6 OK done\r\n"},
                 {"qm7 UID FETCH 4 (UID BODY.PEEK[TEXT]<0.32768>)\r\n",
                  "* 1 FETCH (UID 4 BODY[TEXT]<0> \"four's text\")\r\nqm7 OK done\r\n"},
                 logout(8),
             }),
        alice(), withText(true), memory);
    ASSERT_TRUE(run.finished) << run.mismatch;
    // Only letter 4 counts, and its structure and text are fetched in place of 9's.
    EXPECT_EQ(run.result.unseenCount, 1);
    ASSERT_EQ(run.result.letters.size(), 1u);
    EXPECT_EQ(run.result.letters[0].subject, u"four");
    EXPECT_EQ(run.result.letters[0].bodyStart, u"four's text");
    // The vanished UID is not kept in memory.
    EXPECT_FALSE(memory.letters.contains(9));
}

// The server hangs up in the middle: the letters counted and taken before stay, and the sink
// heard of each of them as it went.
TEST(CheckAccount, FailureKeepsWhatWasTakenBefore) {
    FetchMemory memory;
    CheckOptions options = withText(false);
    // Batch 2 splits UIDs 1, 2 and 3 into rounds of 1:2 and then 3.
    options.batch = 2;
    std::vector<std::pair<std::int32_t, bool>> told;
    // The script ends after the first round and then hangs up, so the second round's command is
    // written with no answer.
    ScriptedTransport server(
        then(opening("1 2 3"), {{"qm4 UID FETCH 1:2 " + kHeaderItems + "\r\n",
                                 headerData(1, 1, header(kNov12, "A <a@example.org>", "one")) +
                                     headerData(2, 2, header(kNov13, "B <b@example.org>", "two")) +
                                     "qm4 OK done\r\n"}}),
        SIZE_MAX, true);
    int connections = 0;
    const CheckResult result = checkAccount(
        alice(), options, memory, to(server, connections),
        [&](std::int32_t unseenCount, OptionalTime newestTakenAt, const Letter* letter) {
            EXPECT_EQ(newestTakenAt, letter ? letter->receivedAt : OptionalTime{});
            told.emplace_back(unseenCount, letter != nullptr);
        });
    // The hang-up becomes the result's error.
    EXPECT_EQ(result.error, "closed: script hung up");
    // The two letters read before the hang-up stay counted and taken.
    EXPECT_EQ(result.unseenCount, 2);
    EXPECT_EQ(result.newestTakenAt, kNov13Local);
    EXPECT_EQ(result.letters.size(), 2u);
    // Each callback call came with a letter, and the count rose by one each time.
    EXPECT_EQ(told, (std::vector<std::pair<std::int32_t, bool>>{{1, true}, {2, true}}));
    // Only the second round's command went unanswered.
    EXPECT_EQ(server.unmatched(), "qm5 UID FETCH 3 " + kHeaderItems + "\r\n");
}

// The account's password comes protected, as its record keeps it, and is opened for the log-in.
TEST(CheckAccount, ProtectedPasswordIsOpenedForTheLogIn) {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string folder = (std::filesystem::temp_directory_path() / "qm-check-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    platform::DataProtection protection(std::filesystem::path(folder) / "key", false);
    AccountCopy account = alice();
    // The sealed value must differ from "pw", so a passing run shows the check opened it, since
    // the LOGIN step still expects the plain "pw".
    account.password = sealPassword(u"pw", &protection).value_or(u"");
    ASSERT_NE(account.password, u"pw");
    CheckOptions options = withText(true);
    // Without this pointer the check has no means to open the sealed password.
    options.protection = &protection;
    FetchMemory memory;
    const Outcome run = check(kFirstCheck, account, options, memory);
    EXPECT_EQ(run.mismatch, "");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.result.error, "");
    EXPECT_EQ(run.result.unseenCount, 3);
    std::filesystem::remove_all(folder);
}

// Checks that must not reach the server at all.
TEST(CheckAccount, NoConnectionWithoutAUsablePasswordOrPort) {
    // Errors are checked by prefix, so the text after it may vary.
    const struct {
        const char* name;
        std::u16string password;
        std::int32_t port;
        const char* error;
    } rows[] = {
        {"protected for another user", u"\u0001" + std::u16string(40, u'A'), 993,
         "the password is protected"},
        {"a damaged protected value", u"\u0001AAAA", 993, "the password is protected"},
        {"port 0", u"pw", 0, "bad port: 0 "},
        {"port above 65535", u"pw", 65536, "bad port: 65536 "},
        {"negative port", u"pw", -993, "bad port: -993 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AccountCopy account = alice();
        account.password = row.password;
        account.imapPort = row.port;
        // Set so the test can show the value comes back unchanged when the check stops early.
        account.newestTakenAt = kNov12Local;
        int connections = 0;
        // The script is empty, so any command written would show up in written().
        ScriptedTransport server({});
        FetchMemory memory;
        const CheckResult result =
            checkAccount(account, withText(true), memory, to(server, connections));
        // Neither a connection nor a single written byte is allowed for these rows.
        EXPECT_EQ(connections, 0);
        EXPECT_TRUE(server.written().empty());
        EXPECT_TRUE(result.error.starts_with(row.error)) << result.error;
        EXPECT_EQ(result.unseenCount, 0);
        EXPECT_EQ(result.newestTakenAt, kNov12Local);
    }
}

} // namespace
} // namespace qm::core
