// Push on ten accounts of a real Dovecot: how soon a delivery is told, and what ten idle push
// connections cost the process.
//   push_bench [IDLE_SECONDS]   (default 60, or QM_PUSH_IDLE_SECONDS; needs root, as the
//                                Dovecot test fixture does)
// Latency: 20 letters, each after a random wait of 0.2 to 2 s, to a random account; the time from
// the delivery's completion (the letter renamed into the Maildir) to onChanged for that account,
// split at the server's first byte on the wire: Dovecot waits half a second after a change in
// the Maildir before it tells an idling client, so that part is the server's, not ours.
// The wait polling gives is computed from the check interval's rule, not waited for.
// Idle cost: over IDLE_SECONDS with the ten connections idling and this process otherwise
// asleep, its CPU time and context switches (getrusage, all threads), VmRSS before push started
// and after, and the bytes the server sent, after TLS (the service's count) and on the wire
// (TCP_INFO of the push sockets).
#include "notifier/core/accounts.h"
#include "notifier/core/check_account.h"
#include "notifier/core/push_service.h"
#include "tests/integration/dovecot_fixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <linux/tcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;
using AccountId = core::PushService::AccountId;

constexpr int kAccounts = 10;
constexpr int kLetters = 20;
constexpr double kDefaultIdleSeconds = 60;
// A bound on every wait, so a run that goes wrong ends; a miss is reported, not waited out.
constexpr auto kHangGuard = std::chrono::seconds(30);

std::string userOf(int account) {
    return "user" + std::to_string(account) + "@localhost";
}

std::string makeLetter(int index) {
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    const std::string id = std::to_string(index);
    return "From: Sender <sender@localhost>\r\nSubject: Pushed " + id + "\r\nDate: " + date +
           "\r\nMessage-ID: <push." + id +
           "@localhost>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello, " + id + ".\r\n";
}

// What the service told, from its thread.
class Recorder {
public:
    void changed(AccountId id) {
        std::lock_guard lock(mutex_);
        calls_.push_back({id, Clock::now()});
        cv_.notify_all();
    }
    void status(AccountId id, const core::PushStatus& s) {
        std::lock_guard lock(mutex_);
        states_[id] = s.state;
        if (s.state == core::PushState::Retrying) {
            ++retries_;
            lastReason_ = s.reason;
        }
        cv_.notify_all();
    }
    bool waitAllIdling() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kHangGuard, [&] {
            return states_.size() == kAccounts &&
                   std::ranges::all_of(states_, [](const auto& entry) {
                       return entry.second == core::PushState::Idling;
                   });
        });
    }
    // The first call for `id` after `since`.
    std::optional<Clock::time_point> waitCall(AccountId id, Clock::time_point since) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> at;
        cv_.wait_for(lock, kHangGuard, [&] {
            for (const auto& call : calls_)
                if (call.id == id && call.at >= since) {
                    at = call.at;
                    return true;
                }
            return false;
        });
        return at;
    }
    std::size_t calls() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    std::size_t retries() {
        std::lock_guard lock(mutex_);
        return retries_;
    }
    std::string lastReason() {
        std::lock_guard lock(mutex_);
        return lastReason_;
    }

private:
    struct Call {
        AccountId id;
        Clock::time_point at;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
    std::map<AccountId, core::PushState> states_;
    std::size_t retries_ = 0;
    std::string lastReason_;
};

// The sockets the service opened, to read what arrived on the wire.
class SocketLog {
public:
    core::Connector wrap(core::Connector inner) {
        return [this, inner = std::move(inner)](
                   const std::string& host, std::int32_t port,
                   const std::shared_ptr<const core::imap::Cancellation>& cancel) {
            auto opened = inner(host, port, cancel);
            if (opened) {
                std::lock_guard lock(mutex_);
                fds_.push_back((*opened)->pollHandle());
            }
            return opened;
        };
    }
    // Bytes received on all of them, TLS records and all; a socket closed since counts nothing.
    std::uint64_t bytesReceived() {
        std::lock_guard lock(mutex_);
        std::uint64_t sum = 0;
        for (const int fd : fds_) {
            tcp_info info{};
            socklen_t size = sizeof info;
            if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
                sum += info.tcpi_bytes_received;
        }
        return sum;
    }

private:
    std::mutex mutex_;
    std::vector<int> fds_;
};

long vmRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Usage {
    double cpuSeconds = 0;
    long voluntary = 0;
    long involuntary = 0;
};

// The whole process: every thread, the ended ones included.
Usage usageNow() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(r.ru_utime) + seconds(r.ru_stime), r.ru_nvcsw, r.ru_nivcsw};
}

struct Spread {
    double best = 0;
    double median = 0;
    double worst = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::ranges::sort(values);
    const std::size_t half = values.size() / 2;
    const double median =
        values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
    return {values.front(), median, values.back()};
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double idleSecondsFrom(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : std::getenv("QM_PUSH_IDLE_SECONDS");
    if (text == nullptr || *text == '\0')
        return kDefaultIdleSeconds;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    return *end == '\0' && seconds > 0 && seconds <= 24 * 3600 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    const double idleSeconds = idleSecondsFrom(argc, argv);
    if (argc > 2 || idleSeconds <= 0) {
        std::fprintf(stderr, "usage: push_bench [IDLE_SECONDS]   (or QM_PUSH_IDLE_SECONDS)\n");
        return 2;
    }
    try {
        test::DovecotServer server;
        for (int a = 0; a < kAccounts; ++a)
            server.addUser(userOf(a), "secret");
        setenv("SSL_CERT_FILE", server.certificates().caCert.c_str(), 1);
        server.start();

        Recorder recorder;
        SocketLog sockets;
        core::PushOptions options;
        options.connect = sockets.wrap(core::tlsConnector());
        const long rssBefore = vmRssKb();
        core::PushService push(
            options, [&](AccountId id) { recorder.changed(id); },
            [&](AccountId id, const core::PushStatus& s) { recorder.status(id, s); });
        for (int a = 0; a < kAccounts; ++a) {
            core::AccountCopy account;
            account.login = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + a));
            account.domain = u"localhost";
            account.password = u"secret";
            account.imapHost = u"localhost";
            account.imapPort = server.port();
            push.addAccount(a, account);
        }
        const auto started = Clock::now();
        if (!push.start())
            throw std::runtime_error("the push service did not start");
        if (!recorder.waitAllIdling())
            throw std::runtime_error("not every account idles: " + recorder.lastReason() + "\n" +
                                     server.logText());
        const double setupMs = milliseconds(Clock::now() - started);
        const long rssIdling = vmRssKb();
        std::printf("push on %d accounts of the Dovecot fixture: all idling %.0f ms after start\n",
                    kAccounts, setupMs);
        std::fflush(stdout);

        // --- Latency. ---
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> pickAccount(0, kAccounts - 1);
        std::uniform_int_distribution<int> pickWait(200, 2000);
        std::vector<double> latencies;
        std::vector<double> serverPart; // the delivery to the server's first byte on the wire
        std::vector<double> enginePart; // that byte to the call
        std::map<int, Clock::time_point> lastCall;
        int withinSettle = 0;
        int missed = 0;
        const std::size_t callsBefore = recorder.calls();
        for (int i = 0; i < kLetters; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pickWait(random)));
            const int a = pickAccount(random);
            const std::uint64_t wireBefore = sockets.bytesReceived();
            server.deliver(userOf(a), {makeLetter(i), "", {}, true});
            const auto delivered = Clock::now();
            // Only this account has news: the first byte on any push socket is the server's.
            std::optional<Clock::time_point> onWire;
            while (!onWire && Clock::now() < delivered + kHangGuard) {
                if (sockets.bytesReceived() != wireBefore)
                    onWire = Clock::now();
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A second change within the settle of the account's last call is told at its end.
            if (auto last = lastCall.find(a);
                last != lastCall.end() && delivered < last->second + options.timing.settle)
                ++withinSettle;
            const auto call = recorder.waitCall(a, delivered);
            if (!call) {
                ++missed;
                continue;
            }
            lastCall[a] = *call;
            latencies.push_back(milliseconds(*call - delivered));
            if (onWire) {
                serverPart.push_back(milliseconds(*onWire - delivered));
                // The wire is sampled every millisecond: the call may seem to come first.
                enginePart.push_back(std::max(0.0, milliseconds(*call - *onWire)));
            }
        }
        const std::size_t calls = recorder.calls() - callsBefore;
        const Spread total = spreadOf(latencies);
        const double median = total.median;
        const double worst = total.worst;

        const std::int32_t interval = core::applyCheckIntervalMinimum(kAccounts);
        const double pollWorst = 1000.0 * kAccounts * interval;
        const double pollMean = pollWorst / 2;

        std::printf("\nfrom a delivery to the call, %d letters, random account, 0.2-2 s apart:\n",
                    kLetters);
        std::printf("  %-26s %12s %12s %12s\n", "", "best ms", "median ms", "worst ms");
        std::printf("  %-26s %12.1f %12.1f %12.1f\n", "push, measured", total.best, median, worst);
        const Spread dovecot = spreadOf(serverPart);
        const Spread engine = spreadOf(enginePart);
        std::printf("  %-26s %12.1f %12.1f %12.1f\n", "  of it Dovecot's (to wire)", dovecot.best,
                    dovecot.median, dovecot.worst);
        std::printf("  %-26s %12.1f %12.1f %12.1f\n", "  of it ours (wire to call)", engine.best,
                    engine.median, engine.worst);
        std::printf("  %-26s %12s %12.0f %12.0f   (mean, not median)\n", "polling, computed", "0",
                    pollMean, pollWorst);
        std::printf("  polling: one account per tick, the interval at least 10 s per account "
                    "(least 30 s):\n"
                    "    N = %d, interval = max(30 s, 10 s x N) = %d s; mean wait = N x interval "
                    "/ 2 = %.0f s, worst = N x interval = %.0f s\n",
                    kAccounts, interval, pollMean / 1000, pollWorst / 1000);
        std::printf("  calls: %zu for %d letters; %d letters came within the settle (%lld ms) of "
                    "their account's last call; %d missed (no call within %lld s)\n",
                    calls, kLetters, withinSettle,
                    static_cast<long long>(options.timing.settle.count()), missed,
                    static_cast<long long>(kHangGuard.count()));
        std::fflush(stdout);

        // --- Idle cost. ---
        const std::size_t retriesBefore = recorder.retries();
        const std::size_t tlsBefore = push.bytesReceived();
        const std::uint64_t wireBefore = sockets.bytesReceived();
        const Usage usageStart = usageNow();
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const Usage usageEnd = usageNow();
        const double seconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
        const std::size_t tlsBytes = push.bytesReceived() - tlsBefore;
        const std::uint64_t wireBytes = sockets.bytesReceived() - wireBefore;
        const long rssAfter = vmRssKb();
        const std::size_t idleRetries = recorder.retries() - retriesBefore;

        const double cpuPercent = 100.0 * (usageEnd.cpuSeconds - usageStart.cpuSeconds) / seconds;
        const long voluntary = usageEnd.voluntary - usageStart.voluntary;
        const long involuntary = usageEnd.involuntary - usageStart.involuntary;
        const double perAccountMinute = 60.0 / seconds / kAccounts;
        std::printf("\n%d push connections idle for %.0f s (this process otherwise asleep):\n",
                    kAccounts, seconds);
        std::printf("  %-34s %14s   %s\n", "", "figure", "goal");
        std::printf("  %-34s %12.4f %%   under 0.3 %%\n", "CPU, % of one core", cpuPercent);
        std::printf("  %-34s %12.3f/s   (%ld voluntary + %ld involuntary)\n",
                    "wake-ups (context switches)", (voluntary + involuntary) / seconds, voluntary,
                    involuntary);
        std::printf("  %-34s %10ld KiB\n", "VmRSS before push", rssBefore);
        std::printf("  %-34s %10ld KiB\n", "VmRSS all idling", rssIdling);
        std::printf("  %-34s %10ld KiB   (%+ld KiB for push)\n", "VmRSS after", rssAfter,
                    rssAfter - rssBefore);
        std::printf("  %-34s %12.1f B   under 1024 B\n", "received per account per minute",
                    tlsBytes * perAccountMinute);
        std::printf("  %-34s %12.1f B   (TLS records, TCP_INFO)\n", "  on the wire",
                    wireBytes * perAccountMinute);
        std::printf("  reconnections while idle: %zu\n", idleRetries);
        push.stop();

        const bool latencyMet = missed == 0 && median < 1000 && worst < 2000;
        const bool idleMet = cpuPercent < 0.3 && tlsBytes * perAccountMinute < 1024;
        std::printf("\nlatency goal (median under 1 s, worst under 2 s): %s\n",
                    latencyMet ? "met" : "NOT met");
        std::printf("idle goal (CPU under 0.3 %%, under 1 KiB per account per minute): %s\n",
                    idleMet ? "met" : "NOT met");
        return latencyMet && idleMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "push_bench: %s\n", e.what());
        return 1;
    }
}
