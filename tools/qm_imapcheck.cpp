// qm-imapcheck: the notifier's check of one account, from a shell.
//   qm-imapcheck --host H --port P --login L --domain D [--text] [--since DATETIME]
// The password comes from the environment variable QM_PASSWORD, else from the first line of
// standard input; never from the command line, where other users could read it. Prints one
// JSON object: KolEm, ProvEm, the letters taken and the error (empty when the check ran).
// With --idle SECONDS it first holds a push connection (IDLE on the inbox) and runs the check
// once the server reports a change, or when SECONDS pass without one.
// Exit status: 0 the check ran, 1 it failed (or the push connection did), 2 bad usage,
// 3 --idle and the server does not announce IDLE (no check run), 4 --idle and no change came
// within SECONDS (the check ran all the same).
#include "notifier/core/check_account.h"
#include "notifier/core/push_service.h"
#include "notifier/core/text.h"
#include "platform/wipe.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Json = nlohmann::ordered_json;
using namespace qm::core;

constexpr int kCheckRan = 0;
constexpr int kCheckFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kNoIdle = 3;
constexpr int kNoChange = 4;

// "YYYY-MM-DDTHH:MM:SS", local time to the nearest second; a moment with no date reads as the
// calendar's first day, as the notifier has always shown it.
std::string isoLocal(const OptionalTime& time) {
    using namespace std::chrono;
    const local_seconds t = round<seconds>(time.value_or(LocalTime{kDayZero}));
    const local_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss clock{t - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", int{ymd.year()},
                  unsigned{ymd.month()}, unsigned{ymd.day()},
                  static_cast<long long>(clock.hours().count()),
                  static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t n) {
    if (at + n > text.size())
        return std::nullopt;
    unsigned value = 0;
    const char* first = text.data() + at;
    const auto [end, ec] = std::from_chars(first, first + n, value);
    if (ec != std::errc() || end != first + n)
        return std::nullopt;
    return value;
}

// "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM" or "HH:MM:SS".
std::optional<LocalTime> parseIsoLocal(std::string_view text) {
    using namespace std::chrono;
    const auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (!y || !m || !d || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const year_month_day date{year{static_cast<int>(*y)}, month{*m}, day{*d}};
    if (!date.ok())
        return std::nullopt; // no such day in that month
    unsigned hh = 0, mm = 0, ss = 0;
    if (text.size() > 10) {
        const auto h = digits(text, 11, 2), mi = digits(text, 14, 2);
        if ((text[10] != 'T' && text[10] != ' ') || !h || !mi || text[13] != ':' || *h > 23 ||
            *mi > 59)
            return std::nullopt;
        hh = *h;
        mm = *mi;
        if (text.size() > 16) {
            const auto s = digits(text, 17, 2);
            if (text.size() != 19 || text[16] != ':' || !s || *s > 59)
                return std::nullopt;
            ss = *s;
        }
    }
    return LocalTime{local_days{date}} + hours{hh} + minutes{mm} + seconds{ss};
}

enum class PushOutcome { Changed, NoChange, NoIdle, Failed };
struct PushWait {
    PushOutcome outcome = PushOutcome::NoChange;
    std::string reason;
};

// Holds a push connection until the server reports a change, the time is up, or the connection
// cannot be had (the first failure ends it: a tool does not retry).
PushWait waitForPush(const AccountCopy& account, int seconds) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<PushWait> ended;
    PushOptions options;
    PushService push(
        options,
        [&](PushService::AccountId) {
            std::lock_guard lock(mutex);
            if (!ended)
                ended = PushWait{PushOutcome::Changed, {}};
            cv.notify_all();
        },
        [&](PushService::AccountId, const PushStatus& status) {
            std::lock_guard lock(mutex);
            if (!ended && status.state == PushState::NoIdle)
                ended = PushWait{PushOutcome::NoIdle, status.reason};
            else if (!ended && status.state == PushState::Retrying)
                ended = PushWait{PushOutcome::Failed, status.reason};
            cv.notify_all();
        });
    push.addAccount(0, account);
    if (!push.start())
        return {PushOutcome::Failed, "the push thread could not be started"};
    PushWait result;
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return ended.has_value(); });
        if (ended)
            result = *ended;
    }
    push.stop();
    return result;
}

int usage(const std::string& why) {
    std::cerr << "qm-imapcheck: " << why << "\n"
              << "usage: qm-imapcheck --host H --port P --login L --domain D [--text] "
                 "[--since YYYY-MM-DDTHH:MM:SS] [--idle SECONDS]\n"
                 "The password is read from QM_PASSWORD, else from one line of standard input.\n"
                 "--idle: wait on the server's IDLE for the first change, then check.\n"
                 "Exit status: 0 checked, 1 the check or the push connection failed, 2 bad usage,\n"
                 "3 the server has no IDLE, 4 no change within SECONDS (checked anyway).\n";
    return kBadUsage;
}

} // namespace

int main(int argc, char** argv) {
    AccountCopy account;
    CheckOptions options;
    std::optional<int> idleSeconds;
    bool haveHost = false, havePort = false, haveLogin = false, haveDomain = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--text") {
            options.showLetterText = true;
            continue;
        }
        if (arg != "--host" && arg != "--port" && arg != "--login" && arg != "--domain" &&
            arg != "--since" && arg != "--idle")
            return usage("unknown argument " + std::string(arg));
        if (i + 1 >= argc)
            return usage(std::string(arg) + " needs a value");
        const std::string_view value = argv[++i];
        if (arg == "--host") {
            account.imapHost = fromUtf8(value);
            haveHost = true;
        } else if (arg == "--port") {
            std::int32_t port = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || end != value.data() + value.size())
                return usage("--port needs a number");
            account.imapPort = port; // out of range: the check itself says so
            havePort = true;
        } else if (arg == "--login") {
            account.login = fromUtf8(value);
            haveLogin = true;
        } else if (arg == "--domain") {
            account.domain = fromUtf8(value);
            haveDomain = true;
        } else if (arg == "--idle") {
            int seconds = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
                seconds > 86400)
                return usage("--idle needs a number of seconds from 1 to 86400");
            idleSeconds = seconds;
        } else {
            const auto since = parseIsoLocal(value);
            if (!since)
                return usage("--since needs a local date-time such as 2024-03-01T08:30:00");
            account.newestTakenAt = *since;
        }
    }
    if (!haveHost || !havePort || !haveLogin || !haveDomain)
        return usage("--host, --port, --login and --domain are required");

    if (const char* fromEnv = std::getenv("QM_PASSWORD")) {
        account.password = fromUtf8(fromEnv);
    } else {
        std::string line;
        line.reserve(4096); // a password read into room made first leaves no stray copy
        const qm::platform::WipeOnExit wipe(line);
        if (!std::getline(std::cin, line))
            return usage("no password: set QM_PASSWORD or give it on standard input");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        account.password = fromUtf8(line);
    }

    int exitCode = kCheckRan;
    if (idleSeconds) {
        const auto waited = waitForPush(account, *idleSeconds);
        if (waited.outcome == PushOutcome::NoIdle) {
            std::cerr << "qm-imapcheck: " << waited.reason << "\n";
            return kNoIdle;
        }
        if (waited.outcome == PushOutcome::Failed) {
            const Json out = {{"error", waited.reason}};
            std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
            return kCheckFailed;
        }
        if (waited.outcome == PushOutcome::NoChange)
            exitCode = kNoChange;
    }

    FetchMemory memory;
    const CheckResult result = checkAccount(account, options, memory);

    Json letters = Json::array();
    for (const Letter& letter : result.letters) {
        letters.push_back({{"DT", isoLocal(letter.receivedAt)},
                           {"Name", toUtf8(letter.senderName)},
                           {"Subject", toUtf8(letter.subject)},
                           {"Body", toUtf8(letter.bodyStart)}});
    }
    const Json out = {{"KolEm", result.unseenCount},
                      {"ProvEm", isoLocal(result.newestTakenAt)},
                      {"letters", std::move(letters)},
                      {"error", result.error}};
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return result.error.empty() ? exitCode : kCheckFailed;
}
