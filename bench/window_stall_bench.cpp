// How long the window's thread is held up while a check cycle of ten accounts runs against a
// real Dovecot: a 10 ms heartbeat timer on the window's thread records the longest gap between
// its ticks. The window must stay responsive (target: no gap above 50 ms).
//   window_stall_bench [LETTERS_PER_ACCOUNT]   (default 20; needs root, as the Dovecot fixture
//   does)
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "notifier/core/text.h"
#include "notifier/ui/alert_controller.h"
#include "notifier/ui/check_scheduler.h"
#include "notifier/ui/letters_model.h"
#include "notifier/ui/mail_page.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"
#include "tests/integration/dovecot_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

namespace {

using namespace qm;

constexpr int kAccounts = 10;

// The longest gap between heartbeats while `act` runs, in milliseconds.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    Heartbeat() {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    qint64 during(const std::function<void()>& act) {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
        act();
        timer.stop();
        return longest;
    }
};

int measure(int letters) {
    test::DovecotServer server;
    for (int a = 0; a < kAccounts; ++a)
        server.addUser("user" + std::to_string(a) + "@localhost", "secret");
    setenv("SSL_CERT_FILE", server.certificates().caCert.c_str(), 1);
    server.start();
    // Letters of one account are a second apart, the newest delivered last, so each is listed.
    for (int a = 0; a < kAccounts; ++a)
        for (int i = 0; i < letters; ++i)
            server.deliver(
                "user" + std::to_string(a) + "@localhost",
                {bench::makeLetter(a, i, std::time(nullptr) - (letters - i)), "", {}, true});

    bench::BenchWindow window;
    ui::MainWindow& form = window.form();
    form.checks().holdTimer();
    for (int a = 0; a < kAccounts; ++a)
        form.sharedState().accounts.push_back(bench::fixtureAccount(a, server.port()));

    Heartbeat heartbeat;
    QElapsedTimer total;
    total.start();
    // The cycle goes on from the window's events; the bench's own loop serves them until it ends.
    const auto checkAll = [&form] {
        QEventLoop loop;
        QObject::connect(&form.checks(), &ui::CheckScheduler::checkCycleEnded, &loop, [&] {
            if (!form.checks().checkCycleRunning())
                loop.quit();
        });
        form.checks().checkAllNow();
        if (form.checks().checkCycleRunning())
            loop.exec();
    };
    const qint64 firstStall = heartbeat.during(checkAll);
    const qint64 firstTime = total.restart();
    const qint64 repeatStall = heartbeat.during(checkAll);
    const qint64 repeatTime = total.elapsed();

    std::printf("accounts %d, letters per account %d\n", kAccounts, letters);
    std::printf("first cycle:  %lld ms, %d letters listed, %d alert messages, longest stall "
                "%lld ms\n",
                static_cast<long long>(firstTime), form.mailPage().lettersModel()->rowCount(),
                form.alerts().alertWindow()->messageCount(), static_cast<long long>(firstStall));
    std::printf("repeat cycle: %lld ms (nothing new), longest stall %lld ms\n",
                static_cast<long long>(repeatTime), static_cast<long long>(repeatStall));
    return form.mailPage().lettersModel()->rowCount() == kAccounts * letters ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("CANBERRA_DRIVER", "null", 0);
    QApplication app(argc, argv);
    const int letters = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    try {
        return measure(letters);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_stall_bench: %s\n", e.what());
        return 2;
    }
}
