// Start-up of the notifier window with 10 accounts and 100 events in its state file, to the end
// of the first paint (showFirstTime) and to the window's first paint event, on the offscreen
// platform. Three ways to the time servers:
//   offline-silent:  both servers are a UDP port that never answers, so each query waits out its
//                    timeout (a machine whose packets are dropped);
//   offline-refused: both servers are 127.0.0.1:1, refused at once (no route, ICMP answered);
//   online:          a time server on loopback that answers at once.
//   startup_bench [RUNS]                       (default 7; prints the median and the range)
//   startup_bench --process QUORVAMAIL [RUNS]  the real executable as a process, see RunProcess
#include "bench/bench_support.h"
#include "notifier/core/computer_id.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "notifier/ui/alert_controller.h"
#include "notifier/ui/check_scheduler.h"
#include "notifier/ui/mail_page.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"
#include "platform/machine_facts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace qm;

constexpr int kAccounts = 10;
constexpr int kEvents = 100;

// Writes the state file a user with 10 accounts and 100 coming events would have, through the
// program's own save.
void writeState(const QString& programDir, platform::DataProtection& protection) {
    core::SharedState state;
    state.computerId = core::computerId(*platform::systemMachineFacts());
    state.options.startInTray = false; // the window shows, so it paints
    for (int a = 0; a < kAccounts; ++a) {
        auto account = std::make_unique<core::Account>();
        account->login = core::fromUtf8("user" + std::to_string(a));
        account->domain = u"localhost";
        account->webMailUrl = u"https://localhost/mail";
        account->password = core::fromUtf8("secret-" + std::to_string(a));
        account->imapHost = u"127.0.0.1";
        account->imapPort = 1; // never reached: the first check comes after the measurement
        state.accounts.push_back(std::move(account));
    }
    const core::LocalDay today = core::dayOf(core::localNow());
    for (int e = 0; e < kEvents; ++e) {
        auto event = std::make_unique<core::ReminderEvent>();
        event->name = core::fromUtf8("Событие " + std::to_string(e));
        event->date = today + std::chrono::days{1 + e}; // all to come: nothing fires or goes
        event->timeOfDay = std::chrono::hours{e % 24};
        if (e % 4 == 0)
            event->weekdays[1 + e % 7] = true;
        state.events.push_back(std::move(event));
    }
    bench::saveState(programDir, state, protection);
}

// Notes when the watched widget gets its first paint event.
class FirstPaint : public QObject {
public:
    QElapsedTimer* clock = nullptr;
    qint64 at = -1;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && at < 0)
            at = clock->nsecsElapsed();
        return false;
    }
};

struct Times {
    double constructed = 0; // ms from before the constructor
    double formPaint = 0;   // to the end of showFirstTime
    double painted = 0;     // to the first paint event (NaN when none came)
};

Times oneStart(const QString& timeServer) {
    QTemporaryDir programDir;
    QTemporaryDir keyDir;
    platform::DataProtection protection(keyDir.path().toStdString(), false);
    writeState(programDir.path(), protection);

    ui::StartupEnvironment environment;
    environment.programDir = programDir.path();
    environment.protection = &protection;
    environment.settings.timeServer = timeServer;
    environment.settings.timeServerFallback = timeServer;
    // The directory download is refused at once; the built-in directory stands in.
    environment.settings.directoryUrl = QStringLiteral("https://127.0.0.1:1/none.txt");

    FirstPaint watcher;
    QElapsedTimer clock;
    watcher.clock = &clock;
    Times t;
    clock.start();
    ui::MainWindow form(std::move(environment));
    t.constructed = clock.nsecsElapsed() / 1e6;
    form.installEventFilter(&watcher);
    // The first paint goes on once the network date and the directory are in.
    t.formPaint = std::nan("");
    QObject::connect(&form, &ui::MainWindow::startedUp, &form,
                     [&] { t.formPaint = clock.nsecsElapsed() / 1e6; });
    form.showFirstTime();
    QElapsedTimer limit;
    limit.start();
    while ((watcher.at < 0 || std::isnan(t.formPaint)) && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.painted = watcher.at < 0 ? std::nan("") : watcher.at / 1e6;
    form.checks().holdTimer();
    if (form.sharedState().accounts.size() != kAccounts ||
        form.sharedState().events.size() != kEvents)
        throw std::runtime_error("the state file was not loaded in full");
    return t;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const char* what, const std::vector<double>& values) {
    std::printf("  %-28s median %8.1f ms  (min %.1f, max %.1f)\n", what, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

void runInProcess(int runs) {
    struct Case {
        const char* name;
        std::function<QString()> server;
    };
    std::printf("start-up, %d accounts and %d events, %d runs each, platform %s\n", kAccounts,
                kEvents, runs, qPrintable(QGuiApplication::platformName()));
    oneStart(QStringLiteral("127.0.0.1:1")); // warm-up: fonts, styles, the key file
    for (const char* name : {"offline-silent", "offline-refused", "online"}) {
        const std::string mode = name;
        std::unique_ptr<bench::LoopbackTimeServer> server;
        QString address = QStringLiteral("127.0.0.1:1");
        if (mode != "offline-refused") {
            server = std::make_unique<bench::LoopbackTimeServer>(mode == "online");
            address = server->address();
        }
        std::vector<double> constructed, formPaint, painted;
        for (int r = 0; r < runs; ++r) {
            const Times t = oneStart(address);
            constructed.push_back(t.constructed);
            formPaint.push_back(t.formPaint);
            if (!std::isnan(t.painted))
                painted.push_back(t.painted);
        }
        std::printf(
            "%s%s\n", name,
            server && mode == "online"
                ? qPrintable(QStringLiteral(" (%1 time requests answered)").arg(server->requests()))
                : "");
        report("constructed (startUp)", constructed);
        report("end of showFirstTime", formPaint);
        if (!painted.empty())
            report("first paint event", painted);
        else
            std::printf("  no paint event came\n");
    }
}

// The real executable in a folder of its own (its state file lives beside it), started with
// QM_SCREENSHOT: it paints, waits its fixed 800 ms, saves the picture of its window and ends.
// The figure is the whole life of the process; minus those 800 ms it bounds start-up to a
// painted window from above.
void runProcess(const QString& executable, int runs) {
    std::printf("real executable %s, offscreen, %d runs each\n", qPrintable(executable), runs);
    for (const char* name : {"offline-silent", "online"}) {
        const bool online = std::string(name) == "online";
        bench::LoopbackTimeServer server(online);
        std::vector<double> lives;
        for (int r = 0; r < runs; ++r) {
            QTemporaryDir home;
            const QString programDir = home.path() + QStringLiteral("/program");
            const QString copy =
                bench::prepareProgramFolder(executable, programDir, server.address());
            const QString dataHome = home.path() + QStringLiteral("/data");
            platform::DataProtection protection(
                (dataHome + QStringLiteral("/QuorvaMail/keys")).toStdString(), false);
            writeState(programDir, protection);

            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home.path());
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // the key file, not a keyring
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("null"));
            env.insert(QStringLiteral("QM_SCREENSHOT"), home.path() + QStringLiteral("/shot.png"));
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(home.path());
            QElapsedTimer clock;
            clock.start();
            process.start(copy, {});
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                throw std::runtime_error("the notifier did not end with its picture");
            lives.push_back(clock.nsecsElapsed() / 1e6);
            if (!QFile::exists(home.path() + QStringLiteral("/shot.png")))
                throw std::runtime_error("no picture saved");
        }
        std::vector<double> less = lives;
        for (double& v : less)
            v -= 800;
        std::printf("%s\n", name);
        report("process life", lives);
        report("life minus the 800 ms wait", less);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("CANBERRA_DRIVER", "null", 0);
    QApplication app(argc, argv);
    try {
        if (argc > 2 && std::string(argv[1]) == "--process") {
            runProcess(QString::fromLocal8Bit(argv[2]),
                       argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
            return 0;
        }
        runInProcess(argc > 1 ? std::max(1, std::atoi(argv[1])) : 7);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 2;
    }
}
