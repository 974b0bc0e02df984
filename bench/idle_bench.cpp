// The real notifier idle in the tray with its tray image blinking: resident memory, CPU time and
// wake-ups of its process over a stretch of minutes. It runs under its own Xvfb with trayer as
// the tray host. The tray blinks because a reminder fires at start (an event earlier today, with
// today's past events shown) and, when the Dovecot fixture can run (root), because ten accounts
// hold unseen letters; meanwhile one account is checked every 100 s (the least interval that ten
// accounts allow).
//   idle_bench QUORVAMAIL [MINUTES] [--no-server]   (default 10; fractions allowed)
// --no-server leaves Dovecot out even when it could run: only the reminder blinks the tray, so
// what remains is the idle program alone.
// Every minute (or every tenth of a shorter run) it prints the resident memory, split into heap
// and other anonymous memory, files and shared memory, and the wake-ups of that stretch: a growth
// that goes on shows as a rising column, a cache that fills up as one that levels off. At the end
// it names the threads that woke, each with its own rate.
// Wake-ups are the context switches of all the process's threads (/proc/<pid>/task/*/status):
// every timer expiry that wakes a sleeping thread is one voluntary switch. Threads that ended
// meanwhile (the check workers) are missing from that sum; when `perf` is installed, its count of
// context switches over the same stretch, new threads included, is printed as well.
#include "bench/bench_support.h"
#include "notifier/core/check_account.h"
#include "notifier/core/computer_id.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/sntp.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "platform/machine_facts.h"
#include "tests/integration/dovecot_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 10;
constexpr int kUnseenPerAccount = 2;
constexpr int kSettleSeconds = 20; // start-up, the first check and the reminder are over by then

void writeState(const QString& programDir, platform::DataProtection& protection,
                const test::DovecotServer* server) {
    core::SharedState state;
    state.computerId = core::computerId(*platform::systemMachineFacts());
    state.options.startInTray = true;          // waits in the tray
    state.options.showTodaysPastEvents = true; // so the event earlier today fires at start
    state.options.removePastEvents = false;
    if (server) {
        for (int a = 0; a < kAccounts; ++a)
            state.accounts.push_back(bench::fixtureAccount(a, server->port()));
    }
    const core::LocalTime now = core::localNow();
    auto event = std::make_unique<core::ReminderEvent>();
    event->name = u"Совещание";
    event->date = core::dayOf(now);
    event->timeOfDay = std::max(core::TimeOfDay::zero(),
                                core::timeOfDayOf(now) - std::chrono::minutes{1}); // a minute ago
    state.events.push_back(std::move(event));
    bench::saveState(programDir, state, protection);
}

struct ThreadSample {
    std::string name;
    long voluntary = 0;
    long nonvoluntary = 0;
};

struct Sample {
    double cpuSeconds = 0; // user + system, all threads
    long rssKb = 0;
    long hwmKb = 0;
    long anonKb = 0;  // RssAnon: the heap and every other private anonymous mapping
    long fileKb = 0;  // RssFile: mapped libraries, fonts, caches
    long shmemKb = 0; // RssShmem: shared memory, e.g. images handed to the X server
    int threads = 0;
    std::map<long, ThreadSample> perThread; // by thread id
};

long statusValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

Sample readSample(pid_t pid) {
    Sample s;
    const std::string base = "/proc/" + std::to_string(pid);
    s.rssKb = statusValue(base + "/status", "VmRSS");
    s.hwmKb = statusValue(base + "/status", "VmHWM");
    s.anonKb = statusValue(base + "/status", "RssAnon");
    s.fileKb = statusValue(base + "/status", "RssFile");
    s.shmemKb = statusValue(base + "/status", "RssShmem");
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends at the last ')': utime is the 14th field.
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15) {
                stime = std::stoull(field);
                break;
            }
        }
        s.cpuSeconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    }
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(base + "/task", ec)) {
        ++s.threads;
        ThreadSample t;
        t.voluntary = statusValue(task.path() / "status", "voluntary_ctxt_switches");
        t.nonvoluntary = statusValue(task.path() / "status", "nonvoluntary_ctxt_switches");
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, t.name);
        s.perThread[std::atol(task.path().filename().c_str())] = std::move(t);
    }
    return s;
}

// The heap of the main arena, from the process's mappings; other arenas are anonymous mappings
// counted in RssAnon only.
long heapRssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool inHeap = false;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') != std::string::npos && line.find(' ') != std::string::npos)
            inHeap = line.size() >= 6 && line.compare(line.size() - 6, 6, "[heap]") == 0;
        else if (inHeap && line.rfind("Rss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    }
    return 0;
}

// Voluntary switches between two samples of the threads alive at the second one: a thread that
// began meanwhile counts whole, one that ended is missing (perf's figure has it).
long wakeUps(const Sample& from, const Sample& to, bool voluntary = true) {
    long sum = 0;
    for (const auto& [tid, end] : to.perThread) {
        const auto start = from.perThread.find(tid);
        const long before =
            start == from.perThread.end()
                ? 0
                : (voluntary ? start->second.voluntary : start->second.nonvoluntary);
        sum += (voluntary ? end.voluntary : end.nonvoluntary) - before;
    }
    return sum;
}

void printStretch(double at, const Sample& from, const Sample& to, double seconds, long heapKb) {
    std::printf("  %6.0f s  VmRSS %6ld KiB (heap %6ld, anon %6ld, file %6ld, shmem %5ld)  "
                "wake-ups %6.2f/s\n",
                at, to.rssKb, heapKb, to.anonKb, to.fileKb, to.shmemKb,
                seconds > 0 ? wakeUps(from, to) / seconds : 0.0);
    std::fflush(stdout);
}

// The threads alive over the whole stretch, busiest first; the check workers come and go and are
// left out.
void printThreads(const Sample& first, const Sample& last, double seconds) {
    struct Row {
        std::string name;
        long tid;
        double voluntary;
        double nonvoluntary;
    };
    std::vector<Row> rows;
    for (const auto& [tid, end] : last.perThread) {
        const auto start = first.perThread.find(tid);
        if (start == first.perThread.end())
            continue;
        rows.push_back({end.name, tid, (end.voluntary - start->second.voluntary) / seconds,
                        (end.nonvoluntary - start->second.nonvoluntary) / seconds});
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.voluntary > b.voluntary; });
    std::printf("  wake-ups by thread (alive the whole time):\n");
    for (const Row& r : rows)
        std::printf("    %-16s %7ld  %6.2f voluntary + %5.2f involuntary per second\n",
                    r.name.c_str(), r.tid, r.voluntary, r.nonvoluntary);
}

// A helper program that lives as long as this object.
class Child {
public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
        if (!process_.waitForStarted(10000))
            throw std::runtime_error("cannot start " + program.toStdString());
    }
    ~Child() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t processId() const { return static_cast<pid_t>(process_.processId()); }
    bool isRunning() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

int measure(const QString& executable, double minutes, bool withServer) {
    std::unique_ptr<test::DovecotServer> server;
    if (withServer && geteuid() == 0 && test::DovecotServer::installed()) {
        server = std::make_unique<test::DovecotServer>();
        for (int a = 0; a < kAccounts; ++a)
            server->addUser("user" + std::to_string(a) + "@localhost", "secret");
        server->start();
        for (int a = 0; a < kAccounts; ++a)
            for (int i = 0; i < kUnseenPerAccount; ++i)
                server->deliver(
                    "user" + std::to_string(a) + "@localhost",
                    {bench::makeLetter(a, i, std::time(nullptr) - 3600 + i), "", {}, true});
    }

    QTemporaryDir home;
    const QString programDir = home.path() + QStringLiteral("/program");
    const QString dataHome = home.path() + QStringLiteral("/data");
    // A time server that answers: without a network date no check would ever start.
    const bench::LoopbackTimeServer timeServer(true);
    const QString copy = bench::prepareProgramFolder(executable, programDir, timeServer.address());
    {
        platform::DataProtection protection(
            (dataHome + QStringLiteral("/QuorvaMail/keys")).toStdString(), false);
        writeState(programDir, protection, server.get());
    }

    int display = 50 + getpid() % 40;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
        ++display;
    const QString displayName = QStringLiteral(":%1").arg(display);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), displayName);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Child xvfb(QStringLiteral("Xvfb"),
               {displayName, QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
               env);
    for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display));
         ++i)
        QThread::msleep(50);
    Child trayer(QStringLiteral("trayer"), {}, env);
    QThread::msleep(1000);

    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("null"));
    if (server)
        env.insert(QStringLiteral("SSL_CERT_FILE"),
                   QString::fromStdString(server->certificates().caCert.string()));
    Child notifier(copy, {}, env);

    std::printf("notifier pid %d on %s with trayer; %s; settling %d s, then measuring %.1f min\n",
                static_cast<int>(notifier.processId()), qPrintable(displayName),
                server
                    ? "10 accounts with 2 unseen letters each on Dovecot, one checked every 100 s"
                    : "no accounts (no Dovecot: left out, not root or not installed)",
                kSettleSeconds, minutes);
    std::fflush(stdout);
    QThread::sleep(kSettleSeconds);
    if (!notifier.isRunning())
        throw std::runtime_error("the notifier ended early");
    const Sample first = readSample(notifier.processId());
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(minutes * 60);
    long maxRss = first.rssKb;
    std::optional<long> middleRss; // at half time: growth that levels off shows in the halves
    // One line per minute, or ten over a shorter run.
    const double stretch = std::clamp(minutes * 6.0, 1.0, 60.0);
    std::printf("  time      resident memory (KiB)                                    "
                "wake-ups in the stretch\n");
    printStretch(0, first, first, 0, heapRssKb(notifier.processId()));
    Sample stretchStart = first;
    auto stretchFrom = start;
    QProcess perf;
    perf.setProcessChannelMode(QProcess::MergedChannels);
    perf.start(QStringLiteral("perf"),
               {QStringLiteral("stat"), QStringLiteral("-x,"), QStringLiteral("-e"),
                QStringLiteral("context-switches,task-clock"), QStringLiteral("-p"),
                QString::number(notifier.processId()), QStringLiteral("--"),
                QStringLiteral("sleep"), QString::number(minutes * 60, 'f', 0)});
    const bool perfStarted = perf.waitForStarted(5000);
    while (Clock::now() < end) {
        QThread::msleep(1000);
        const Sample now = readSample(notifier.processId());
        maxRss = std::max(maxRss, now.rssKb);
        const auto at = Clock::now();
        if (!middleRss && at - start >= (end - start) / 2)
            middleRss = now.rssKb;
        if (at - stretchFrom >= std::chrono::duration<double>(stretch) && at < end) {
            printStretch(std::chrono::duration<double>(at - start).count(), stretchStart, now,
                         std::chrono::duration<double>(at - stretchFrom).count(),
                         heapRssKb(notifier.processId()));
            stretchStart = now;
            stretchFrom = at;
        }
    }
    const Sample last = readSample(notifier.processId());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!notifier.isRunning())
        throw std::runtime_error("the notifier ended during the measurement");
    printStretch(seconds, stretchStart, last,
                 std::chrono::duration<double>(Clock::now() - stretchFrom).count(),
                 heapRssKb(notifier.processId()));

    std::printf("over %.0f s idle:\n", seconds);
    std::printf("  VmRSS start %ld KiB, end %ld KiB, highest sampled %ld KiB; VmHWM %ld KiB\n",
                first.rssKb, last.rssKb, maxRss, last.hwmKb);
    if (middleRss)
        std::printf("  VmRSS growth: first half %+ld KiB, second half %+ld KiB\n",
                    *middleRss - first.rssKb, last.rssKb - *middleRss);
    std::printf("  CPU %.2f s (%.3f %% of one core); start-up before that %.2f s\n",
                last.cpuSeconds - first.cpuSeconds,
                100.0 * (last.cpuSeconds - first.cpuSeconds) / seconds, first.cpuSeconds);
    if (perfStarted && perf.waitForFinished(30000)) {
        // CSV lines: value,unit,event,...
        for (const QByteArray& line : perf.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() > 2 && fields[2] == "context-switches")
                std::printf("  perf: %.2f context switches per second, new threads included\n",
                            fields[0].toDouble() / seconds);
            if (fields.size() > 2 && fields[2] == "task-clock")
                std::printf("  perf: task-clock %.1f ms\n", fields[0].toDouble());
        }
    }
    std::printf("  wake-ups: %.2f voluntary + %.2f involuntary context switches per second, %d "
                "threads\n",
                wakeUps(first, last) / seconds, wakeUps(first, last, false) / seconds,
                last.threads);
    printThreads(first, last, seconds);
    // Each check cycle asks for the network date first: this shows the cycles ran.
    std::printf("  time server: %d requests answered since start\n", timeServer.requests());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool withServer = !(argc > 3 && std::string(argv[3]) == "--no-server");
    if (argc < 2 || (argc > 3 && withServer)) {
        std::fprintf(stderr, "usage: idle_bench QUORVAMAIL [MINUTES] [--no-server]\n");
        return 2;
    }
    try {
        return measure(QString::fromLocal8Bit(argv[1]), argc > 2 ? std::atof(argv[2]) : 10.0,
                       withServer);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "idle_bench: %s\n", e.what());
        return 2;
    }
}
