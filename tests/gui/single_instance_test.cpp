// One copy per user and program folder: the real program started ten times at once, and the
// running window asked for by a later start.
#include "notifier/core/state_file.h"
#include "platform/data_protection.h"
#include "platform/single_instance.h"
#include "tests/gui/gui_support.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// The user's runtime folder for this test alone.
class RuntimeFolder {
public:
    RuntimeFolder() : old_(qgetenv("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    ~RuntimeFolder() {
        if (old_.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", old_);
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// A program folder with a copy of the notifier, its settings (no time or directory server that
// answers) and a state file of three accounts.
struct ProgramFolder {
    ProgramFolder() {
        const QString copy = dir.path() + QStringLiteral("/QuorvaMail");
        if (!QFile::copy(QStringLiteral(QM_BIN_DIR "/QuorvaMail"), copy))
            throw std::runtime_error("cannot copy the notifier");
        QFile ini(dir.path() + QStringLiteral("/QuorvaMail.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the settings");
        ini.write("[General]\nTimeServer=127.0.0.1:1\nTimeServerFallback=127.0.0.1:1\n"
                  "DirectoryUrl=https://127.0.0.1:1/none.txt\nPush=false\n");
        ini.close();
        core::SharedState state;
        for (int i = 0; i < 3; ++i) {
            auto account = std::make_unique<core::Account>();
            account->login = u"user" + std::u16string(1, char16_t(u'a' + i));
            account->domain = u"example.org";
            account->imapHost = u"127.0.0.1";
            account->imapPort = 1;
            state.accounts.push_back(std::move(account));
        }
        platform::DataProtection protection((home.path() + QStringLiteral("/keys")).toStdString(),
                                            false);
        const auto saved = core::saveStateFile(state, stateFile(), protection);
        if (saved.status != core::SaveResult::Status::Saved)
            throw std::runtime_error("cannot write the state file");
    }
    std::filesystem::path stateFile() const {
        return (dir.path() + QLatin1Char('/') + QLatin1String(core::kStateFileName)).toStdString();
    }
    QProcess* start(QObject* parent) const {
        auto* process = new QProcess(parent);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process->setProcessEnvironment(env);
        process->setProgram(dir.path() + QStringLiteral("/QuorvaMail"));
        process->start();
        return process;
    }
    QTemporaryDir dir;
    QTemporaryDir home;
};

// Ten starts in the same instant: one copy runs, the others hand over and end with status 0,
// and the state file is the one that was there.
TEST(SingleInstance, TenStartsAtOnceLeaveOneRunningCopy) {
    RuntimeFolder runtime;
    ProgramFolder folder;
    QObject owner;
    std::vector<QProcess*> starts;
    for (int i = 0; i < 10; ++i)
        starts.push_back(folder.start(&owner));
    const auto ended = [&] {
        int n = 0;
        for (QProcess* p : starts)
            n += p->state() == QProcess::NotRunning ? 1 : 0;
        return n;
    };
    for (int waited = 0; waited < 30000 && ended() < 9; waited += 50)
        QTest::qWait(50);
    QTest::qWait(1000); // the one left keeps running
    ASSERT_EQ(ended(), 9);
    QProcess* running = nullptr;
    for (QProcess* p : starts) {
        if (p->state() != QProcess::NotRunning) {
            running = p;
            continue;
        }
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    ASSERT_NE(running, nullptr);
    // An eleventh start later on hands over too.
    QProcess* later = folder.start(&owner);
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_EQ(running->state(), QProcess::Running);
    running->terminate();
    ASSERT_TRUE(running->waitForFinished(20000));

    core::SharedState loaded;
    platform::DataProtection protection(
        (folder.home.path() + QStringLiteral("/keys")).toStdString(), false);
    EXPECT_EQ(core::loadStateFile(loaded, folder.stateFile(), protection),
              core::LoadOutcome::Loaded);
    ASSERT_EQ(loaded.accounts.size(), 3u);
    EXPECT_EQ(loaded.accounts[2]->login, u"userc");
}

// The running window, asked for by a later start, comes back however it was put away; a peer
// that says anything else gets nothing.
TEST(SingleInstance, ALaterStartBringsTheWindowBack) {
    RuntimeFolder runtime;
    WindowFixture fixture;
    auto form = fixture.start();
    auto outcome = platform::SingleInstance::Outcome::Unchecked;
    const auto instance = platform::SingleInstance::claim(fixture.programDir(), outcome);
    ASSERT_EQ(outcome, platform::SingleInstance::Outcome::First);
    ASSERT_NE(instance, nullptr);
    QObject::connect(instance.get(), &platform::SingleInstance::showRequested, form.get(),
                     &ui::MainWindow::bringToFront);
    QSignalSpy asked(instance.get(), &platform::SingleInstance::showRequested);

    const struct {
        const char* name;
        std::function<void(ui::MainWindow&)> putAway;
        QByteArray request;
        bool shown;
    } rows[] = {
        {"minimised", [](ui::MainWindow& w) { w.showMinimized(); }, "show\n", true},
        {"hidden", [](ui::MainWindow& w) { w.hide(); }, "show\n", true},
        {"another request", [](ui::MainWindow& w) { w.hide(); }, "quit\n", false},
        {"a flood", [](ui::MainWindow& w) { w.hide(); }, QByteArray(4096, 's'), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        asked.clear();
        row.putAway(*form);
        QTest::qWait(50);
        QLocalSocket peer;
        peer.connectToServer(instance->serverName());
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(row.request);
        QByteArray reply;
        for (int waited = 0; waited < 5000 && !reply.contains('\n') &&
                             peer.state() != QLocalSocket::UnconnectedState;
             waited += 10) {
            QTest::qWait(10);
            reply += peer.readAll();
        }
        reply += peer.readAll();
        EXPECT_EQ(reply == "ok\n", row.shown) << reply.toStdString();
        EXPECT_EQ(asked.count(), row.shown ? 1 : 0);
        EXPECT_EQ(form->isVisible() && !form->isMinimized(), row.shown);
    }

    // A second claim while this copy runs is no first copy.
    auto second = platform::SingleInstance::Outcome::Unchecked;
    EXPECT_EQ(platform::SingleInstance::claim(fixture.programDir(), second, 300), nullptr);
    EXPECT_EQ(second, platform::SingleInstance::Outcome::Busy); // this thread cannot answer
}

} // namespace
} // namespace qm::test
