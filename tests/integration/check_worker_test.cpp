// The check of one account against a real Dovecot over TLS, and the worker thread around it.
#include "notifier/core/check_worker.h"
#include "notifier/core/letter.h"
#include "notifier/core/sntp.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "tests/integration/dovecot_fixture.h"
#include "tests/integration/fake_imap_server.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>

namespace qm::test {
namespace {

using core::Account;
using core::AccountCopy;
using core::checkAccount;
using core::CheckOptions;
using core::CheckResult;
using core::FetchMemory;
using core::Letter;
using core::LocalTime;
using namespace std::chrono_literals;

// Login and password of the one mailbox the server is given in SetUp; makeAccount uses the same
// password, so the log-in succeeds unless a test changes it.
const std::string kUser = "alice@example.org";
const std::string kPassword = "s3cret pass";

// "Mon, 13 Nov 2023 10:00:00 +0000" and the same moment as a local date-time, day by day.
std::string novemberDate(int day) {
    // Weekday names starting from the first of the month, so index (day - 1) % 7 picks the right
    // one: day 13 gives index 5, Mon.
    static const char* const kWeekdays[] = {"Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"};
    return std::string(kWeekdays[(day - 1) % 7]) + ", " + std::to_string(day) +
           " Nov 2023 10:00:00 +0000";
}
// Turns seconds since the epoch into the LocalTime the check reports, through the same conversion
// the code under test uses.
LocalTime localFromUnix(std::int64_t seconds) {
    return core::localTimeFromSystem(std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}
LocalTime novemberLocal(int day) {
    // Adds whole days of 86400 seconds, so day 13 is 12 days after the base; it matches
    // novemberDate(13), which has the same hour and zone.
    return localFromUnix(1698832800 + (day - 1) * 86400); // 1 Nov 2023 10:00 UTC
}
// Every check gets this fixed moment as its clock, so what counts as the future and what
// newestTakenAt becomes never depend on when the test runs.
const LocalTime kNow = localFromUnix(1750000000); // June 2025: "now" for every check

// Builds one letter as raw text with CRLF line ends; rest holds the content headers and body, by
// default a short UTF-8 plain text.
std::string makeMail(const std::string& date, const std::string& from, const std::string& subject,
                     const std::string& rest = "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                               "Hello.\r\n") {
    // The Message-ID comes from a hash of the subject, so letters with different subjects normally
    // get different IDs and equal subjects get equal ones.
    std::string text = "From: " + from + "\r\nTo: alice@example.org\r\nSubject: " + subject +
                       "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) +
                       "@example.org>\r\nMIME-Version: 1.0\r\n";
    // An empty date leaves out the Date header entirely, which is how a test delivers a letter
    // with no date.
    if (!date.empty())
        text += "Date: " + date + "\r\n";
    return text + rest;
}

std::u16string toU16(const std::string& utf8) {
    return core::fromUtf8(utf8);
}

class CheckDovecot : public testing::Test {
protected:
    void SetUp() override {
        // Skips before anything is built, so a machine without the server runs no fixture code
        // beyond this check.
        if (!DovecotServer::installed())
            GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
        server.emplace();
        server->addUser(kUser, kPassword);
        // Points the TLS code at the test server's own CA so its certificate is trusted; 1
        // overwrites any value already set.
        setenv("SSL_CERT_FILE", server->certificates().caCert.c_str(), 1);
        server->start();
    }

    // Needs the server started, because the port is only known after SetUp; every field is what
    // the checks below log in with.
    AccountCopy makeAccount() const {
        AccountCopy a;
        a.domain = u"example.org";
        a.webMailUrl = u"https://mail.example.org/";
        a.login = u"alice";
        a.password = toU16(kPassword);
        a.imapHost = u"localhost";
        a.imapPort = server->port();
        return a;
    }

    // withText maps to showLetterText, which decides whether any body text is fetched.
    static CheckOptions checkOptions(bool withText) {
        CheckOptions o;
        o.showLetterText = withText;
        o.now = [] { return kNow; };
        return o;
    }

    // flags is the flag letters the letter is stored with, keywords its IMAP keywords, and inNew
    // delivers it as a fresh delivery not yet moved into the mailbox's current letters.
    void deliver(const std::string& text, const std::string& flags = "",
                 std::vector<std::string> keywords = {}, bool inNew = false) {
        server->deliver(kUser, {text, flags, std::move(keywords), inNew});
    }

    std::optional<DovecotServer> server;
};

// Subjects of the taken letters in the order the result holds them, for comparing whole lists at
// once.
std::vector<std::u16string> subjects(const CheckResult& result) {
    std::vector<std::u16string> out;
    for (const Letter& l : result.letters)
        out.push_back(l.subject);
    return out;
}

// Counting and reading the unseen letters, their text included, leaves every flag and keyword
// of every letter as it was, seen or not.
TEST_F(CheckDovecot, CountsTheUnseenTakesTheNewerAndChangesNoFlag) {
    // Seven letters: the two with S are seen, so the check must count the other five as unseen.
    deliver(makeMail(novemberDate(10), "A <a@example.org>", "unseen plain"));
    deliver(makeMail(novemberDate(11), "B <b@example.org>", "seen"), "S");
    deliver(makeMail(novemberDate(12), "C <c@example.org>", "unseen flagged"), "F");
    deliver(makeMail(novemberDate(13), "D <d@example.org>", "seen answered"), "RS", {"$Work"});
    deliver(makeMail(novemberDate(14), "E <e@example.org>", "unseen keywords"), "",
            {"$Work", "Later"});
    // A letter still lying among fresh deliveries is counted and taken like the others.
    deliver(makeMail(novemberDate(15), "F <f@example.org>", "fresh delivery"), "", {}, true);
    // No S among its flags, so it counts as unseen whatever else is set.
    deliver(makeMail(novemberDate(16), "G <g@example.org>", "unseen deleted draft"), "DT");
    // A snapshot of every letter's flags and keywords, compared after the check to show it changed
    // none.
    const auto before = server->readFlags(kUser);

    FetchMemory memory;
    const CheckResult result = checkAccount(makeAccount(), checkOptions(true), memory);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.unseenCount, 5);
    EXPECT_EQ(subjects(result),
              (std::vector<std::u16string>{u"unseen plain", u"unseen flagged", u"unseen keywords",
                                           u"fresh delivery", u"unseen deleted draft"}));
    // The newest taken letter is dated day 16, so that is the mark the next check starts from.
    EXPECT_EQ(result.newestTakenAt, novemberLocal(16));
    ASSERT_FALSE(result.letters.empty());
    EXPECT_EQ(result.letters[0].senderName, u"A");
    EXPECT_EQ(result.letters[0].bodyStart, u"Hello.");
    EXPECT_EQ(result.letters[0].receivedAt, novemberLocal(10));
    EXPECT_EQ(result.letters[0].login, u"alice");
    // One body fetch for each of the five unseen letters, since the text option is on.
    EXPECT_EQ(result.stats.bodyFetches, 5u);

    EXPECT_EQ(server->readFlags(kUser), before);
}

// The later letter with the older date is counted, not taken; a letter without a date is
// counted, never taken; one dated in the future is taken once and holds newestTakenAt at now:
// later checks pass it by. Later checks read only what is new.
TEST_F(CheckDovecot, DatesDecideWhatIsTakenAndLaterChecksReadOnlyTheNew) {
    // Delivery order and date order differ: day 13 arrives before day 12.
    deliver(makeMail(novemberDate(13), "A <a@example.org>", "newer first"));
    deliver(makeMail(novemberDate(12), "B <b@example.org>", "older later"));
    deliver(makeMail("", "C <c@example.org>", "no date"));
    deliver(makeMail("Fri, 1 Jan 2100 10:00:00 +0000", "D <d@example.org>", "future"));

    FetchMemory memory;
    AccountCopy account = makeAccount();
    const CheckResult first = checkAccount(account, checkOptions(true), memory);
    EXPECT_EQ(first.error, "");
    // All four are unseen; only the day-13 letter and the future one are taken.
    EXPECT_EQ(first.unseenCount, 4);
    EXPECT_EQ(subjects(first), (std::vector<std::u16string>{u"newer first", u"future"}));
    ASSERT_EQ(first.letters.size(), 2u);
    // The future letter keeps its own date as receivedAt, although newestTakenAt stops at now.
    EXPECT_EQ(first.letters[1].receivedAt, localFromUnix(4102480800)); // its own date
    EXPECT_EQ(first.newestTakenAt, kNow);
    // Every one of the four headers is read on the first check.
    EXPECT_EQ(first.stats.headerFetches, 4u);

    // Carries the mark forward as the window would; the same FetchMemory is reused, so letters
    // read once are known on the next check.
    account.newestTakenAt = first.newestTakenAt;
    const CheckResult second = checkAccount(account, checkOptions(true), memory);
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(second.unseenCount, 4);
    EXPECT_TRUE(second.letters.empty()) << "the future letter again";
    EXPECT_EQ(second.newestTakenAt, kNow);
    // Nothing new and everything remembered: the second check sends no FETCH command at all.
    EXPECT_EQ(second.stats.headerFetches, 0u);
    EXPECT_EQ(second.stats.bodyFetches, 0u);
    EXPECT_EQ(second.stats.fetchCommands, 0u);

    // Day 20 is after everything delivered so far but still before kNow.
    deliver(makeMail(novemberDate(20), "E <e@example.org>", "one more"));
    const CheckResult third = checkAccount(account, checkOptions(true), memory);
    EXPECT_EQ(third.unseenCount, 5);
    // The new one is older than what was taken (now), the future one was taken already.
    EXPECT_TRUE(third.letters.empty());
    // Only the one new letter's header is read; the remembered ones cost nothing.
    EXPECT_EQ(third.stats.headerFetches, 1u);
}

// Names, subjects and text as the alert shows them, for letters as mail programs send them.
// The text read part by part equals the text of the whole letter.
TEST_F(CheckDovecot, DecodesNamesSubjectsAndText) {
    // The style block must not reach the visible text; the expected body is the paragraph's word
    // alone.
    const std::string html = "<html><body><p>Word</p><style>p { color: red }</style></body></html>";
    const std::string pdf = "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+PgpzdHJlYW0K";
    // One row per letter: the raw header values and content, and the sender name, subject and body
    // start the alert should show.
    const struct {
        const char* name;
        std::string rest; // after the Subject line
        std::string from;
        std::string subject;
        const char16_t* wantName;
        const char16_t* wantSubject;
        std::u16string wantBody;
    } rows[] = {
        {"KOI8-R words and text",
         "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "\xf0\xd2\xc9\xd7\xc5\xd4\r\n",
         "=?koi8-r?B?6dfBziDwxdTSz9c=?= <ivan@example.ru>",
         "=?koi8-r?Q?=F3=DE=A3=D4?=", u"Иван Петров", u"Счёт", u"Привет"},
        {"windows-1251 words and base64 text",
         "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: base64"
         "\r\n\r\nz/Do4uXyLCDs6PA=\r\n",
         "=?windows-1251?Q?=CC=E0=F0=E8=FF?= <maria@example.ru>",
         "=?windows-1251?B?zvL3uPIg5+Ag7e7/4fD8?=", u"Мария", u"Отчёт за ноябрь", u"Привет, мир"},
        {"HTML only: its visible text", "Content-Type: text/html; charset=utf-8\r\n\r\n" + html,
         "Web <web@example.org>", "html", u"Web", u"html", u"Word"},
        {"300 characters give 249", "Content-Type: text/plain\r\n\r\n" + std::string(300, 'x'),
         "\"Long, Letter\" <l@example.org>", "long", u"Long, Letter", u"long",
         std::u16string(249, u'x')},
        {"a word, an empty line and a word", "Content-Type: text/plain\r\n\r\nword\r\n\r\nsecond",
         "W <w@example.org>", "lines", u"W", u"lines", u"word second"},
        {"alternative: both parts",
         "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable"
         "\r\n\r\ncaf=C3=A9\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
         "<p>bistro</p>\r\n--alt--\r\n",
         "A <a@example.org>", "alternative", u"A", u"alternative", u"café bistro"},
        {"text and an attachment: the text",
         "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
         "Content-Type: text/plain\r\n\r\nSee the file.\r\n--mix\r\n"
         "Content-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; "
         "filename=\"notes.txt\"\r\n\r\nnot this\r\n--mix\r\n"
         "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n" +
             pdf + "\r\n--mix--\r\n",
         "M <m@example.org>", "mixed", u"M", u"mixed", u"See the file."},
        {"attachments only: the prologue",
         "Content-Type: multipart/mixed; boundary=\"only\"\r\n\r\nThis is a multi-part message "
         "in MIME format.\r\n--only\r\nContent-Type: application/pdf\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
             pdf + "\r\n--only--\r\n",
         "P <p@example.org>", "prologue", u"P", u"prologue",
         u"This is a multi-part message in MIME format."},
        {"a single attachment: no text",
         "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + pdf +
             "\r\n",
         "S <s@example.org>", "single", u"S", u"single", u""},
        {"no name: empty", "Content-Type: text/plain\r\n\r\nx\r\n", "<bare@example.org>",
         "  padded subject \t", u"", u"padded subject", u"x"},
        {"only a forwarded letter: its text",
         "Content-Type: message/rfc822\r\n\r\nFrom: Bob <bob@example.com>\r\nSubject: Report\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable"
         "\r\n\r\n=D0=9E=D1=82=D1=87=D1=91=D1=82 ready\r\n",
         "Anna <anna@example.ru>", "Fwd: Report", u"Anna", u"Fwd: Report", u"Отчёт ready"},
        {"multipart without its boundary: all of its text",
         "Content-Type: multipart/mixed\r\n\r\nText of a letter whose type lost its boundary.\r\n",
         "MAILER DAEMON <>", "Undelivered", u"MAILER DAEMON", u"Undelivered",
         u"Text of a letter whose type lost its boundary."},
    };
    // The whole text of each letter, kept so each decoded body can be compared with a decode of
    // the entire letter.
    std::vector<std::string> texts;
    // Dates rise one day per row, so each letter is newer than the one before and all are taken in
    // row order, matching result.letters[i] to rows[i].
    int day = 1;
    for (const auto& row : rows) {
        texts.push_back("From: " + row.from + "\r\nSubject: " + row.subject + "\r\nDate: " +
                        novemberDate(day++) + "\r\nMIME-Version: 1.0\r\n" + row.rest);
        deliver(texts.back());
    }
    FetchMemory memory;
    const CheckResult result = checkAccount(makeAccount(), checkOptions(true), memory);
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.letters.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Letter& got = result.letters[i];
        EXPECT_EQ(got.senderName, rows[i].wantName);
        EXPECT_EQ(got.subject, rows[i].wantSubject);
        EXPECT_EQ(got.bodyStart, rows[i].wantBody);
        // Reading the body part by part must give the same start as decoding the whole letter at
        // once.
        EXPECT_EQ(got.bodyStart, core::bodyFromWholeLetter(texts[i]));
    }
}

// Without the text option no text is read at all; with it, a long letter costs only the bounded
// start of its text.
TEST_F(CheckDovecot, TextIsReadOnlyWithTheOptionAndOnlyItsStart) {
    // Grows the body past 400 KiB, far more than the bounded fetch reads.
    std::string longText;
    while (longText.size() < 400 * 1024)
        longText += "A line of a long letter, long enough to matter.\r\n";
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "long",
                     "Content-Type: text/plain\r\n\r\n" + longText));

    FetchMemory withoutText;
    // With the text option off, the letter is still taken, but its body start stays empty.
    const CheckResult off = checkAccount(makeAccount(), checkOptions(false), withoutText);
    EXPECT_EQ(off.error, "");
    ASSERT_EQ(off.letters.size(), 1u);
    EXPECT_EQ(off.letters[0].bodyStart, u"");
    EXPECT_EQ(off.stats.bodyFetches, 0u);
    // The fetch memory records that this letter's body was never fetched.
    EXPECT_FALSE(withoutText.letters.begin()->second.bodyFetched);
    // Under 8 KiB received in all shows the 400 KiB body was not downloaded.
    EXPECT_LT(off.stats.bytesReceived, 8u * 1024);

    FetchMemory withText;
    const CheckResult on = checkAccount(makeAccount(), checkOptions(true), withText);
    EXPECT_EQ(on.error, "");
    ASSERT_EQ(on.letters.size(), 1u);
    // The body start is cut to exactly kBodyLength characters.
    EXPECT_EQ(on.letters[0].bodyStart.size(), core::kBodyLength);
    EXPECT_EQ(on.stats.bodyFetches, 1u);
    // At most kBodyFetchBytes of the body, plus up to 8 KiB for the rest of the session.
    EXPECT_LT(on.stats.bytesReceived, core::kBodyFetchBytes + 8 * 1024);
}

TEST_F(CheckDovecot, WrongPasswordCountsNothing) {
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "unseen"));
    AccountCopy account = makeAccount();
    account.password = u"wrong";
    FetchMemory memory;
    const CheckResult result = checkAccount(account, checkOptions(true), memory);
    EXPECT_EQ(result.unseenCount, 0);
    EXPECT_TRUE(result.letters.empty());
    // The error carries the server's refusal of the LOGIN command; nothing is counted or taken.
    EXPECT_TRUE(result.error.starts_with("rejected: LOGIN NO")) << result.error;
}

// Each row restarts the server with a certificate that must be refused, and names the start of the
// error expected.
TEST_F(CheckDovecot, CertificatesThatDoNotProveTheServerAreRefused) {
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "unseen"));
    const struct {
        ServerCertificate certificate;
        const char* error;
    } rows[] = {
        {ServerCertificate::WrongHost, "host name: "},
        {ServerCertificate::Untrusted, "certificate: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        server->start(row.certificate);
        FetchMemory memory;
        const CheckResult result = checkAccount(makeAccount(), checkOptions(true), memory);
        EXPECT_EQ(result.unseenCount, 0);
        EXPECT_TRUE(result.error.starts_with(row.error)) << result.error;
        // Nothing at all is sent once the certificate check fails, so the password never reaches
        // that server.
        EXPECT_EQ(result.stats.bytesSent, 0u);
    }
}

// --- The worker thread. ----------------------------------------------------------------------

// The server's stream, held at its first UID FETCH until the test lets it go, and counting the
// answers read after it.
class Held final : public core::imap::Transport {
public:
    // Wraps the real transport; the flag, semaphore and counter belong to the test, which must
    // keep them alive until the check ends.
    Held(std::unique_ptr<core::imap::Transport> inner, std::atomic<bool>& held,
         std::binary_semaphore& go, std::atomic<int>& answers)
        : inner_(std::move(inner)), held_(held), go_(go), answers_(answers) {}
    // On the first write carrying UID FETCH it raises held and blocks the worker thread until the
    // test releases go; fetching_ makes later fetches pass straight through.
    core::imap::Result<core::imap::Done, core::imap::Error> write(std::string_view b) override {
        if (!fetching_ && b.find("UID FETCH") != std::string_view::npos) {
            fetching_ = true;
            held_ = true;
            go_.acquire();
        }
        return inner_->write(b);
    }
    // Each successful read after the fetch began is counted, so the test can tell that the
    // server's answer has arrived.
    core::imap::Result<std::size_t, core::imap::Error> readSome(std::span<char> into) override {
        auto r = inner_->readSome(into);
        if (r && fetching_)
            ++answers_;
        return r;
    }

private:
    std::unique_ptr<core::imap::Transport> inner_;
    std::atomic<bool>& held_;
    std::binary_semaphore& go_;
    std::atomic<int>& answers_;
    bool fetching_ = false;
};

// Polls every 10 ms for up to 3000 tries, about 30 seconds, then gives the condition one last
// look.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// The same server with a SharedState holding one account, as the window would give the worker.
class WorkerDovecot : public CheckDovecot {
protected:
    void SetUp() override {
        CheckDovecot::SetUp();
        // A skip in the base SetUp only leaves that function, so this one must stop here by
        // itself.
        if (IsSkipped())
            return;
        const AccountCopy a = makeAccount();
        auto account = std::make_unique<Account>();
        account->domain = a.domain;
        account->webMailUrl = a.webMailUrl;
        account->login = a.login;
        account->password = a.password;
        account->imapHost = a.imapHost;
        account->imapPort = a.imapPort;
        // A count from an earlier check, so the test can see whether the worker reset it.
        account->unseenCount = 7; // from an earlier check
        state.accounts.push_back(std::move(account));
        state.options.showLetterText = true;
    }
    Account& account() { return *state.accounts.front(); }

    core::SharedState state;
};

// The worker writes the lists and the account only under the letters lock: while the window
// holds it, no letter arrives and the check cannot end. checkRunning clears at the very end.
TEST_F(WorkerDovecot, AppendsUnderTheLettersLockAndClearsTheFlagLast) {
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "first"));
    deliver(makeMail(novemberDate(2), "B <b@example.org>", "second"));
    std::atomic<bool> held{false};
    std::binary_semaphore go(0);
    std::atomic<int> answers{0};
    core::CheckWorker::Settings settings;
    settings.now = [] { return kNow; };
    // Opens the usual TLS connection and wraps it in Held, so the check stops at its first fetch.
    settings.connect = [&](const std::string& host, std::int32_t port,
                           const std::shared_ptr<const core::imap::Cancellation>& cancel)
        -> core::imap::Result<std::unique_ptr<core::imap::Transport>, core::imap::Error> {
        auto opened = core::tlsConnector()(host, port, cancel);
        if (!opened)
            return opened.error();
        return std::unique_ptr<core::imap::Transport>(
            std::make_unique<Held>(std::move(*opened), held, go, answers));
    };
    core::CheckWorker worker(settings);
    ASSERT_TRUE(worker.start(state, account()));
    EXPECT_TRUE(state.checkRunning);
    // Held is raised on the worker thread, so once this wait ends the check is blocked inside its
    // fetch.
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    {
        // The lock is taken before go is released; released first, the worker could append before
        // the test holds the lock.
        std::unique_lock lock(state.lettersMutex);
        go.release();
        ASSERT_TRUE(waitUntil([&] { return answers > 0; }));
        // The server has answered, so without the lock the letters would be appended within this
        // time.
        std::this_thread::sleep_for(300ms); // time enough to append, were it not for the lock
        EXPECT_TRUE(state.checkRunning);
        EXPECT_TRUE(state.letters.empty());
        // Neither the old 7 nor the final 2: the count was zeroed before the lock was taken, and
        // the final count waits for it.
        EXPECT_EQ(account().unseenCount, 0);
    }
    // Only after the lock is released can the check finish and clear checkRunning.
    ASSERT_TRUE(waitUntil([&] { return !state.checkRunning; }));
    worker.finishRunningCheck();
    EXPECT_EQ(worker.lastError(), "");
    // Two unseen letters, and newestTakenAt set from the newer one.
    EXPECT_EQ(account().unseenCount, 2);
    EXPECT_EQ(account().newestTakenAt, novemberLocal(2));
    ASSERT_EQ(state.letters.size(), 2u);
    ASSERT_EQ(state.newLetters.size(), 2u);
    EXPECT_EQ(state.letters[0]->subject, u"first");
    EXPECT_EQ(state.newLetters[1]->subject, u"second");
    EXPECT_EQ(state.letters[1]->bodyStart, u"Hello.");
}

// A failed check still zeroes the account's count, adds nothing and clears the flag.
TEST_F(WorkerDovecot, FailedCheckZeroesTheCountAndClearsTheFlag) {
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "first"));
    account().password = u"wrong";
    core::CheckWorker worker;
    ASSERT_TRUE(worker.start(state, account()));
    // The login error expected below shows the running check still used the password it started
    // with.
    account().password =
        toU16(kPassword); // an edit after the start does not reach the running check
    ASSERT_TRUE(waitUntil([&] { return !state.checkRunning; }));
    worker.finishRunningCheck();
    EXPECT_TRUE(worker.lastError().starts_with("rejected: LOGIN NO")) << worker.lastError();
    EXPECT_EQ(account().unseenCount, 0);
    EXPECT_TRUE(state.letters.empty());
    EXPECT_TRUE(state.newLetters.empty());
}

// As the window runs it: the account read from the state file keeps only the protected form
// of its password in its record, and the worker opens it for the log-in alone.
TEST_F(WorkerDovecot, PasswordKeptProtectedInTheRecordStillLogsIn) {
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "first"));
    // mkdtemp replaces the XXXXXX in place, which the writable data() of the string allows.
    std::string folder = (std::filesystem::temp_directory_path() / "qm-worker-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path file = std::filesystem::path(folder) / core::kStateFileName;
    platform::DataProtection protection(std::filesystem::path(folder) / "key", false);
    // Saves the fixture's state with its password in the clear, so the file's record holds it in
    // protected form.
    ASSERT_EQ(core::saveStateFile(state, file, protection).status, core::SaveResult::Status::Saved);

    core::SharedState loaded;
    // The loaded state gets the same protection object that wrote the file.
    loaded.protection = &protection;
    ASSERT_EQ(core::loadStateFile(loaded, file, protection), core::LoadOutcome::Loaded);
    Account& record = *loaded.accounts.at(0);
    EXPECT_TRUE(core::isProtectedPassword(record.password));
    // The plain password does not appear anywhere in the record's text.
    EXPECT_EQ(core::toUtf8(record.password).find(kPassword), std::string::npos);

    core::CheckWorker worker;
    ASSERT_TRUE(worker.start(loaded, record));
    ASSERT_TRUE(waitUntil([&] { return !loaded.checkRunning; }));
    worker.finishRunningCheck();
    EXPECT_EQ(worker.lastError(), "");
    EXPECT_EQ(record.unseenCount, 1);
    // After a successful log-in the record still holds only the protected form.
    EXPECT_TRUE(core::isProtectedPassword(record.password)) << "never opened in the record";
    std::filesystem::remove_all(folder);
}

// The window deletes the account while its check runs: the check writes no more into the
// record, and its letters still reach the lists. finishRunningCheck waits for it.
TEST_F(WorkerDovecot, ForgottenAccountIsNotWritten) {
    deliver(makeMail(novemberDate(1), "A <a@example.org>", "first"));
    core::CheckWorker worker;
    ASSERT_TRUE(worker.start(state, account()));
    // Told before the records are destroyed by the clear below, so the worker never writes into a
    // freed Account.
    worker.forgetAccount(account()); // within the pause before the check
    state.accounts.clear();
    // Waits for the whole check, so the lists and the flag can be checked right after.
    worker.finishRunningCheck();
    EXPECT_FALSE(state.checkRunning);
    EXPECT_EQ(worker.lastError(), "");
    ASSERT_EQ(state.letters.size(), 1u);
    EXPECT_EQ(state.letters[0]->subject, u"first");
}

// --- A server of our own that answers one byte at a time. ---------------------------------

TEST(CheckDeadline, TricklingServerIsCutOffAtTheDeadline) {
    // A fresh folder for the certificates, removed at the end.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-certs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const TestCertificates certs = makeTestCertificates(dir);
    setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);
    std::string written;
    {
        // Each byte comes well within the read time-out; the greeting never ends.
        FakeImapServer fake(certs.server, [](FakeImapServer::Peer& peer) {
            // Sends one byte every 20 ms for up to about 4 seconds, stopping early if a send
            // fails; the greeting line never ends.
            for (int i = 0; i < 200 && peer.send("*"); ++i)
                std::this_thread::sleep_for(20ms);
        });
        AccountCopy account;
        account.login = u"u";
        account.password = u"p";
        account.imapHost = u"127.0.0.1";
        account.imapPort = fake.port();
        CheckOptions options;
        // The deadline, at 500 ms, falls long before the trickle stops, so only the deadline can
        // end this check.
        options.deadline = 500ms;
        FetchMemory memory;
        const CheckResult result = checkAccount(account, options, memory);
        EXPECT_EQ(result.error, "time-out: the check ran longer than 500 ms");
        EXPECT_EQ(result.unseenCount, 0);
        // Nothing is sent, because the greeting never completed.
        EXPECT_EQ(result.stats.bytesSent, 0u);
    }
    // The error_code overload keeps a failed removal from throwing at the end of the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// The program quits while a server trickles: the check gives the server up at once.
TEST(CheckDeadline, AQuittingProgramCancelsTheRunningCheckAtOnce) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-certs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const TestCertificates certs = makeTestCertificates(dir);
    setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);
    {
        // Set by the server's thread once a client connects, so the test knows the trickle has
        // begun.
        std::atomic<bool> trickling{false};
        FakeImapServer fake(certs.server, [&](FakeImapServer::Peer& peer) {
            trickling = true;
            // About 20 seconds of trickle, so finishing in under a second can only come from the
            // cancel.
            for (int i = 0; i < 400 && peer.send("*"); ++i)
                std::this_thread::sleep_for(50ms);
        });
        core::SharedState state;
        auto account = std::make_unique<Account>();
        account->login = u"u";
        account->password = u"p";
        account->imapHost = u"127.0.0.1";
        account->imapPort = fake.port();
        state.accounts.push_back(std::move(account));
        core::CheckWorker::Settings settings;
        // No pause before the check, so the connection is made at once.
        settings.settle = 0ms;
        core::CheckWorker worker(settings);
        ASSERT_TRUE(worker.start(state, *state.accounts.front()));
        ASSERT_TRUE(waitUntil([&] { return trickling.load(); }));
        std::this_thread::sleep_for(300ms); // the greeting is being read
        // Times the cancel and the wait together; both must end well within the trickle.
        const auto before = std::chrono::steady_clock::now();
        worker.cancelRunningCheck();
        worker.finishRunningCheck();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
        EXPECT_FALSE(state.checkRunning);
        EXPECT_TRUE(worker.lastError().starts_with("cancelled")) << worker.lastError();
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
} // namespace qm::test
