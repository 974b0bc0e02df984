// What a check of one account costs against a real Dovecot: time and bytes received for a first
// check and for a repeat check with nothing new, with and without the letters' text, for an
// inbox of unseen letters of about 1 MiB each (a short text and an attachment).
//   imap_check_bench [LETTERS]   (default 1000; needs root, as the Dovecot test fixture does)
// Bytes are counted after TLS by the check itself and, as the server sees them, from Dovecot's
// "out=" figure of each session.
#include "notifier/core/check_account.h"
#include "notifier/core/sntp.h"
#include "tests/integration/dovecot_fixture.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

// The fixture user that every letter is delivered to; main logs the check in with the same login,
// domain and password, given as "bench", "example.org" and "bench".
const std::string kUser = "bench@example.org";
const std::string kPassword = "bench";

// A fast generator for attachment bytes; only their size matters.
struct XorShift {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Xorshift steps of 13, 7 and 17 on a nonzero 64-bit state: a nonzero state never becomes
    // zero, so the stream never gets stuck.
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// One letter of `size` bytes or a little more: headers, a short text, a base64 attachment.
std::string makeLetter(std::size_t index, std::size_t size, XorShift& random) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each letter is dated one minute after the one before it, so letter 3 is 180 s later than
    // letter 0 and dates follow the index.
    const std::time_t when = 1700000000 + static_cast<std::time_t>(index) * 60;
    std::tm tm{};
    gmtime_r(&when, &tm);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    std::string text = "From: Sender " + std::to_string(index) +
                       " <sender@example.org>\r\nTo: bench@example.org\r\nSubject: Letter " +
                       std::to_string(index) + " with an attachment\r\nDate: " + date +
                       "\r\nMessage-ID: <" + std::to_string(index) +
                       "@bench.example.org>\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int line = 0; line < 20; ++line)
        text += "Please find the report attached; line " + std::to_string(line) +
                " of the short text that comes with it.\r\n";
    text += "--b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    // Reserving here keeps the attachment loop below from reallocating over and over as the letter
    // grows toward 1 MiB.
    text.reserve(size + 128);
    // The attachment grows by whole 78-byte lines (76 characters and CRLF) until it reaches
    // `size`, so a letter overshoots by fewer than 78 bytes, plus the closing boundary.
    while (text.size() < size) {
        for (int i = 0; i < 76; ++i)
            text += kAlphabet[random.next() & 63];
        text += "\r\n";
    }
    return text + "--b--\r\n";
}

// Dovecot's "out=" of the sessions it has logged, in order.
std::vector<std::size_t> serverBytesOut(const test::DovecotServer& server) {
    std::vector<std::size_t> out;
    const std::string log = server.logText();
    // The search resumes one byte past each match, so each " out=" is read once; strtoull stops at
    // the first byte that is not a digit.
    for (std::size_t at = log.find(" out="); at != std::string::npos;
         at = log.find(" out=", at + 1))
        out.push_back(std::strtoull(log.c_str() + at + 5, nullptr, 10));
    return out;
}

struct Measure {
    const char* name = "";
    double seconds = 0;
    qm::core::CheckResult result;
    std::size_t serverOut = 0;
};

Measure measure(const char* name, const test::DovecotServer& server, core::AccountCopy& account,
                bool withText, core::FetchMemory& memory) {
    // The number of sessions logged before the check: a line added after it is taken as this
    // check's session.
    const std::size_t sessions = serverBytesOut(server).size();
    core::CheckOptions options;
    options.showLetterText = withText;
    options.deadline = std::chrono::minutes(10);
    Measure m;
    m.name = name;
    const auto start = Clock::now();
    m.result = core::checkAccount(account, options, memory);
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Carrying the mark forward is what makes the next call of a pair a repeat check that finds
    // nothing new.
    account.newestTakenAt = m.result.newestTakenAt;
    // Dovecot writes the session's line as it ends, just after our logout.
    for (int i = 0; i < 500 && serverBytesOut(server).size() <= sessions; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto outs = serverBytesOut(server);
    // If no new line appears within 500 waits of 10 ms (5 s in all), the server figure stays 0
    // rather than reusing an older session's.
    m.serverOut = outs.size() > sessions ? outs.back() : 0;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    // strtoull returns 0 for text that is not a number, so bad input takes the same usage path as
    // an explicit 0.
    const std::size_t letters = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    if (letters == 0) {
        std::fprintf(stderr, "usage: imap_check_bench [LETTERS]\n");
        return 2;
    }
    try {
        test::DovecotServer server;
        server.addUser(kUser, kPassword);
        // Set before any check, so the check's TLS trusts the fixture's certificate authority.
        setenv("SSL_CERT_FILE", server.certificates().caCert.c_str(), 1);

        XorShift random;
        std::size_t mailbox = 0;
        const auto made = Clock::now();
        for (std::size_t i = 0; i < letters; ++i) {
            // 0.5 to 1.5 MiB, 1 MiB on average.
            const std::size_t size = (512 << 10) + random.next() % (std::size_t{1} << 20);
            const std::string text = makeLetter(i, size, random);
            mailbox += text.size();
            server.deliver(kUser, {text, "", {}, false});
        }
        std::printf("inbox: %zu unseen letters, %.1f MiB (written in %.1f s)\n", letters,
                    mailbox / 1048576.0,
                    std::chrono::duration<double>(Clock::now() - made).count());
        server.start();

        core::AccountCopy account;
        account.login = u"bench";
        account.domain = u"example.org";
        account.password = u"bench";
        account.imapHost = u"localhost";
        account.imapPort = server.port();

        std::vector<Measure> measures;
        {
            // Each pair gets a fresh FetchMemory and a cleared mark, so the first check with text
            // starts as cold as the first check without, and gains nothing from the earlier pair.
            core::FetchMemory memory;
            account.newestTakenAt.reset();
            measures.push_back(measure("first check, no text", server, account, false, memory));
            measures.push_back(measure("repeat check, no text", server, account, false, memory));
        }
        {
            core::FetchMemory memory;
            account.newestTakenAt.reset();
            measures.push_back(measure("first check, with text", server, account, true, memory));
            measures.push_back(measure("repeat check, with text", server, account, true, memory));
        }

        std::printf("%-25s %8s %7s %7s %13s %13s %9s\n", "", "seconds", "KolEm", "taken",
                    "received", "Dovecot out", "of inbox");
        bool ok = true;
        for (const Measure& m : measures) {
            const auto& r = m.result;
            // The last column is bytes received as a share of the whole inbox: 1 MiB received from
            // a 1000 MiB inbox prints 0.100%.
            std::printf("%-25s %8.3f %7d %7zu %13zu %13zu %8.3f%%\n", m.name, m.seconds,
                        r.unseenCount, r.letters.size(), r.stats.bytesReceived, m.serverOut,
                        100.0 * static_cast<double>(r.stats.bytesReceived) / mailbox);
            if (!r.error.empty()) {
                std::printf("  error: %s\n", r.error.c_str());
                ok = false;
            }
        }
        // Indexes 0 and 2 are the first checks and 1 and 3 the repeats, in the order pushed above.
        // Multiplying by 100 keeps the 1 % test in integers.
        const bool firstSmall = measures[0].result.stats.bytesReceived * 100 < mailbox &&
                                measures[2].result.stats.bytesReceived * 100 < mailbox;
        const bool repeatSmall = measures[1].seconds < 0.5 && measures[3].seconds < 0.5 &&
                                 measures[1].result.stats.bytesReceived < 64 * 1024 &&
                                 measures[3].result.stats.bytesReceived < 64 * 1024;
        std::printf("first check below 1 %% of the inbox: %s\n", firstSmall ? "yes" : "NO");
        std::printf("repeat check under 0.5 s and 64 KiB: %s\n", repeatSmall ? "yes" : "NO");
        // Exit 0 only when no check reported an error and both limits held. Any failure, including
        // a thrown exception, gives 1; 2 is used only for bad arguments.
        return ok && firstSmall && repeatSmall ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imap_check_bench: %s\n", e.what());
        return 1;
    }
}
