#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace qm::platform {

// One running copy of the notifier per user and program folder: the copy that holds a lock in
// the user's runtime folder is the only one that reads and writes the state file; a later start
// asks it over a local socket to show its window and ends. The lock is the kernel's (flock), so
// two copies started in the same instant cannot both win, and a copy that crashed leaves none.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,      // this copy runs; showRequested comes when another start asks
        HandedOver, // another copy runs and took the request: end with status 0
        Busy,       // another copy runs but did not answer: end without touching the state
        Unchecked,  // no runtime folder or lock could be had: this copy runs unguarded
    };

    // Decides at start. Blocks only in a later copy, while it waits for the first copy's answer
    // (at most `answerWaitMs`). `programDir` names the copy's folder (its state file).
    static std::unique_ptr<SingleInstance> claim(const QString& programDir, Outcome& outcome,
                                                 int answerWaitMs = 10000);
    ~SingleInstance() override;

    // The socket later copies talk to; for tests.
    QString serverName() const;

Q_SIGNALS:
    // Another start asked for the window.
    void showRequested();

private:
    SingleInstance(int lockFd, QLocalServer* server);
    void serveOne();

    int lockFd_ = -1; // held, with its lock, as long as this copy runs
    QLocalServer* server_ = nullptr;
};

} // namespace qm::platform
