// Push and checks under faults: letters are delivered to several accounts of a real Dovecot while
// the server is restarted, the program's connections are cut (ss -K), a server's answers stall
// and TLS records are damaged on the way. The window (its own scheduler, checks and alert) must
// announce every letter exactly once, and its descriptors and memory stay flat.
//   push_soak_bench [--short] [DELIVERIES]
// Default 600 deliveries over six accounts; --short (what the test suite runs) 90 over three.
// Exit status 0 when every letter was announced once and no descriptor was left behind, 1 when
// not, 77 when Dovecot is not installed. Loopback only; needs root, as the Dovecot fixture does.
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "notifier/core/text.h"
#include "notifier/ui/alert_controller.h"
#include "notifier/ui/alert_window.h"
#include "notifier/ui/check_scheduler.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"
#include "tests/integration/dovecot_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between the program and Dovecot on loopback: passes bytes both ways, and on demand holds the
// server's answers back for a while or damages one TLS record on its way to the program.
class FaultProxy {
public:
    // The port stays zero, so the kernel picks a free loopback port, which getsockname reads back.
    // The thread starts last, once listen_ and port_ are set.
    explicit FaultProxy(std::uint16_t upstream) : upstream_(upstream) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback socket for the proxy");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The thread is joined before any descriptor is closed, because pairs_ and the sockets belong
    // to the proxy thread until it ends. With poll's 20 ms timeout, the join waits at most about
    // one turn.
    ~FaultProxy() {
        stop_ = true;
        thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        ::close(listen_);
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // Only sets the deadline. run() reads it under the same mutex at the start of each turn.
    void stall(std::chrono::milliseconds length) {
        std::lock_guard lock(mutex_);
        stallUntil_ = Clock::now() + length;
    }
    // Consumed by the next server-to-program read on any pair, whatever that read holds. The read
    // can be up to 16384 bytes and need not start at a record boundary.
    void damageNextRecord() { damage_ = true; }
    int accepted() const { return accepted_; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
    };

    // One read of up to 16384 bytes, forwarded in full. False on end of stream or on a failed read
    // or write, and run() then closes both ends of the pair.
    static bool pass(int from, int to, bool damage) {
        char buffer[16384];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        // Past the record header: the record's authentication fails at the program's end.
        if (damage && got > 32)
            buffer[got / 2] = static_cast<char>(buffer[got / 2] ^ 0x5a);
        // Write loops until every byte read is sent. Partial writes continue from the offset, and
        // writes interrupted by a signal are retried.
        ssize_t sent = 0;
        while (sent < got) {
            const ssize_t n = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Counted in accepted_ even when the upstream connect fails. Closing with a zero linger sends
    // a reset instead of an orderly close.
    void accept() {
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++accepted_;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(upstream_);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // The server is down (a restart): the program sees its connection refused.
            const linger reset{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(client);
            if (server >= 0)
                ::close(server);
            return;
        }
        pairs_.push_back({client, server});
    }

    // In each turn's poll list, index 0 is the listener and pair i sits at 1 + 2i (client) and 2 +
    // 2i (server). While stalled, the server side asks for no events, so its answers wait in the
    // kernel. A hangup or error is still reported and still ends the pair.
    void run() {
        std::vector<pollfd> fds;
        while (!stop_) {
            bool stalled = false;
            {
                std::lock_guard lock(mutex_);
                stalled = Clock::now() < stallUntil_;
            }
            fds.assign(1, {listen_, POLLIN, 0});
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, static_cast<short>(stalled ? 0 : POLLIN), 0});
            }
            // The short timeout lets the loop notice stop_ and the end of a stall within about 20
            // ms.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // Taken before accept() appends, so the loop below reads only the pollfd entries built
            // for this turn.
            const std::size_t polled = pairs_.size();
            if ((fds[0].revents & POLLIN) != 0)
                accept();
            std::vector<Pair> kept;
            for (std::size_t i = 0; i < polled; ++i) {
                const Pair p = pairs_[i];
                const short fromClient = fds[1 + 2 * i].revents;
                const short fromServer = fds[2 + 2 * i].revents;
                bool alive = true;
                // Client data goes first. If that pair has already died, the server side is not
                // read.
                if (fromClient != 0)
                    alive = pass(p.client, p.server, false);
                if (alive && fromServer != 0)
                    alive = pass(p.server, p.client, damage_.exchange(false));
                if (alive) {
                    kept.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            // Pairs accepted during this turn were not polled yet: they are kept as they are.
            kept.insert(kept.end(), pairs_.begin() + static_cast<std::ptrdiff_t>(polled),
                        pairs_.end());
            pairs_.swap(kept);
        }
    }

    std::uint16_t upstream_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    // Touched only by the proxy thread, and by the destructor once the thread has been joined.
    std::vector<Pair> pairs_; // the proxy thread's
    std::mutex mutex_;
    // Guarded by mutex_, because stall() runs on the driver thread.
    Clock::time_point stallUntil_{};
    std::atomic<bool> damage_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// The process's open descriptors by what they are ("socket", "anon_inode:[eventfd]", a path).
std::map<std::string, int> openDescriptors() {
    std::map<std::string, int> kinds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:"))
            target = "socket";
        ++kinds[target];
    }
    return kinds;
}

// Sum of the counts over every kind.
int total(const std::map<std::string, int>& kinds) {
    int n = 0;
    for (const auto& [kind, count] : kinds)
        n += count;
    return n;
}

// The second field of statm is resident pages. With 4096-byte pages, 5000 pages give 20000 KiB. A
// failed open or parse gives 0.
long residentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Serves the window's events until `done` holds or `limit` passes; false on the latter.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // done() is checked before each turn, so a condition already true returns at once. With a
    // condition that is never true, this is a pause that keeps serving the window's events.
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// faults is written only by the driver thread and read only after driver.join().
struct Figures {
    int deliveries = 0;
    std::map<std::string, int> faults;
};

int soak(int accounts, int deliveries) {
    test::DovecotServer server;
    for (int a = 0; a < accounts; ++a)
        server.addUser("user" + std::to_string(a) + "@localhost", "secret");
    setenv("SSL_CERT_FILE", server.certificates().caCert.c_str(), 1);
    server.start();
    // The accounts point at the proxy instead of Dovecot. While Dovecot restarts, the proxy's
    // failed upstream connect resets the program's connection.
    FaultProxy proxy(server.port());

    bench::BenchWindow window;
    ui::MainWindow& form = window.form();
    form.checks().holdTimer();
    for (int a = 0; a < accounts; ++a) {
        auto account = bench::fixtureAccount(a, proxy.port());
        account->imapHost = u"127.0.0.1"; // the proxy listens on IPv4 loopback only
        form.sharedState().accounts.push_back(std::move(account));
    }
    // Interval for the window's own scheduled checks during the run.
    form.sharedState().options.checkIntervalSeconds = 20;
    form.checks().updatePushAccounts();
    form.checks().resumeTimer();
    // An account with no push status yet counts as not idling.
    const auto allIdling = [&] {
        for (int a = 0; a < accounts; ++a) {
            const auto status = form.checks().pushStatus(static_cast<std::size_t>(a));
            if (!status || status->state != core::PushState::Idling)
                return false;
        }
        return true;
    };
    if (!serveUntil(allIdling, 60s))
        throw std::runtime_error("the push connections did not come up");

    // "Soak 12" captures 12. \b keeps a number followed by letters or digits, as in "Soak 12x",
    // from matching.
    const QRegularExpression numbered(QStringLiteral("Soak (\\d+)\\b"));
    // Counts every match in every alert message. A letter named in two messages, or twice in one,
    // counts 2, which is how duplicates show up.
    const auto announced = [&] {
        std::map<int, int> seen;
        const ui::AlertWindow& alert = *form.alerts().alertWindow();
        for (int i = 0; i < alert.messageCount(); ++i) {
            auto it = numbered.globalMatch(alert.messageText(i));
            while (it.hasNext())
                ++seen[it.next().captured(1).toInt()];
        }
        return seen;
    };

    // Dated a second apart in delivery order, in the past: each is newer than the one before.
    const std::time_t firstDate = std::time(nullptr) - deliveries - 60;
    Figures figures;
    std::atomic<int> delivered{0};
    std::atomic<bool> deliveringDone{false};
    // At rest before the first letter: every push connection idling, each account checked once.
    form.checks().checkAllNow();
    serveUntil([&] { return !form.checks().checkCycleRunning(); }, 120s);
    serveUntil([] { return false; }, 3s);
    const std::map<std::string, int> descriptorsWarm = openDescriptors();
    const long residentWarm = residentKiB();
    QElapsedTimer clock;
    clock.start();
    // Deliveries and faults run on their own thread, so the main thread can keep serving the
    // window's events through serveUntil.
    std::thread driver([&] {
        // With 600 deliveries a fault comes every 25 letters, 23 in all. The four kinds rotate,
        // giving 6, 6, 6 and 5. With 90 deliveries, max(5, 3) = 5 gives 17 faults.
        const int faultEvery = std::max(5, deliveries / 24);
        static const char* kinds[] = {"server restart", "ss -K", "stalled answers",
                                      "damaged TLS record"};
        int nextFault = 0;
        for (int n = 0; n < deliveries; ++n) {
            // Accounts take letters in turn, so each gets deliveries / accounts of them, give or
            // take one.
            const int account = n % accounts;
            const std::string subject = "Soak " + std::to_string(n);
            const std::time_t date = firstDate + n;
            char when[64];
            std::tm utc{};
            gmtime_r(&date, &utc);
            std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", &utc);
            server.deliver("user" + std::to_string(account) + "@localhost",
                           {"From: Soak <soak@localhost>\r\nSubject: " + subject +
                                "\r\nDate: " + when + "\r\nMessage-ID: <soak." + std::to_string(n) +
                                "@localhost>\r\n\r\nHello.\r\n",
                            "",
                            {},
                            true});
            ++delivered;
            // n > 0 keeps the first letter free of faults.
            if (n > 0 && n % faultEvery == 0) {
                const std::string kind = kinds[nextFault++ % 4];
                ++figures.faults[kind];
                if (kind == "server restart") {
                    server.restart();
                } else if (kind == "ss -K") {
                    // Kills the sockets whose destination is the proxy's port, that is, the
                    // program's side of each connection. A nonzero exit is counted separately, and
                    // the "ss -K" count is still raised.
                    const std::string cut =
                        "ss -K dst 127.0.0.1 dport = :" + std::to_string(proxy.port()) +
                        " >/dev/null 2>&1";
                    if (std::system(cut.c_str()) != 0)
                        ++figures.faults["ss -K refused"];
                } else if (kind == "stalled answers") {
                    // Only answers from the server are held. Commands from the program keep
                    // flowing to Dovecot.
                    proxy.stall(7s); // beyond a read's own time-out
                } else {
                    proxy.damageNextRecord();
                }
            }
            // Sleeps 60 to 139 ms, since (n * 37) % 80 ranges over 0..79. For n = 3 that is 111 %
            // 80 = 31, so 91 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(60 + (n * 37) % 80));
        }
        deliveringDone = true;
    });

    // The main thread serves events while letters go in. If the 1800 s limit passes, join still
    // waits for the driver to finish.
    serveUntil([&] { return deliveringDone.load(); }, 1800s);
    driver.join();
    const qint64 deliveringMs = clock.elapsed();

    // Every letter once, then a while longer in which none may come again.
    const bool complete =
        serveUntil([&] { return static_cast<int>(announced().size()) >= deliveries; }, 240s);
    const qint64 completeMs = clock.elapsed();
    // 15 s more after completion, so a late second announcement has time to appear. Then the
    // connections are back to idling and a 3 s pause passes before the final sample.
    serveUntil([] { return false; }, 15s);
    serveUntil(allIdling, 60s);
    serveUntil([] { return false; }, 3s);
    const std::map<std::string, int> descriptorsEnd = openDescriptors();
    const long residentEnd = residentKiB();

    const std::map<int, int> seen = announced();
    // missing counts numbers never seen. twice counts numbers seen more than once.
    int missing = 0, twice = 0;
    for (int n = 0; n < deliveries; ++n) {
        const auto it = seen.find(n);
        if (it == seen.end())
            ++missing;
        else if (it->second > 1)
            ++twice;
    }
    std::printf("accounts %d, deliveries %d over %.1f s; all announced after %.1f s%s\n", accounts,
                deliveries, deliveringMs / 1000.0, completeMs / 1000.0,
                complete ? "" : " (not all: gave up)");
    for (const auto& [kind, count] : figures.faults)
        std::printf("fault %-20s %d\n", kind.c_str(), count);
    std::printf("connections through the proxy %d, checks asked by push %d\n", proxy.accepted(),
                form.checks().pushChecksAsked());
    std::printf("announced once %d, announced more than once %d, never announced %d\n",
                static_cast<int>(seen.size()) - twice, twice, missing);
    std::printf("descriptors at rest: %d before the first letter, %d at the end\n",
                total(descriptorsWarm), total(descriptorsEnd));
    // Lists the kinds whose count changed or that are new. A kind that disappeared by the end is
    // not listed.
    for (const auto& [kind, count] : descriptorsEnd)
        if (const auto before = descriptorsWarm.find(kind);
            before == descriptorsWarm.end() || before->second != count)
            std::printf("  %s: %d, was %d\n", kind.c_str(), count,
                        before == descriptorsWarm.end() ? 0 : before->second);
    std::printf("resident memory at rest: %ld KiB before the first letter, %ld KiB at the end\n",
                residentWarm, residentEnd);
    // Only the descriptor totals are compared. Resident memory is printed but has no effect on the
    // exit status.
    const bool flat = total(descriptorsEnd) <= total(descriptorsWarm);
    return missing == 0 && twice == 0 && flat ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform says for every alert what it cannot do; nothing to learn here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Drops only the offscreen platform's "does not support" warnings. Every other message
        // goes to stderr.
        if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
            return;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // The last argument 0 keeps any value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("CANBERRA_DRIVER", "null", 0);
    bool shortRun = false;
    int deliveries = 0;
    // If several numbers are given, the last wins. A negative value or non-number becomes 0, which
    // selects the default below.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            shortRun = true;
        else
            deliveries = std::max(0, std::atoi(argv[i]));
    }
    // Checked before QApplication is built, so a machine without Dovecot exits with 77 without
    // creating any window.
    if (!test::DovecotServer::installed()) {
        std::fprintf(stderr, "push_soak_bench: dovecot is not installed\n");
        return 77;
    }
    QApplication app(argc, argv);
    const int accounts = shortRun ? 3 : 6;
    if (deliveries == 0)
        deliveries = shortRun ? 90 : 600;
    try {
        return soak(accounts, deliveries);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "push_soak_bench: %s\n", e.what());
        // An exception during setup or the run gives 2, which is separate from the 1 of a run that
        // completed but failed its checks.
        return 2;
    }
}
