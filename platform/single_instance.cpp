// One running copy per user and program folder: a kernel lock, and a local socket to the copy
// that holds it.

#include "platform/single_instance.h"

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "qm.instance", QtWarningMsg)

constexpr char kShow[] = "show\n";
constexpr char kDone[] = "ok\n";
// A request is a few bytes; anything longer is not ours.
constexpr qint64 kRequestLimit = 16;
constexpr int kPeerWaitMs = 5000;

// A folder of the user's own, open to nobody else, opened without following a link.
UniqueFd openPrivateFolder(const QByteArray& path) {
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return UniqueFd();
    return fd;
}

// The file names of this program folder's lock and socket.
QString instanceName(const QString& programDir) {
    const QString canonical = QDir(programDir).canonicalPath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? programDir : canonical).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QStringLiteral("quorva-mail-") + QString::fromLatin1(digest);
}

bool samePeerUser(qintptr socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

struct InstanceFolder {
    UniqueFd fd;
    QString path;
};

// Where the lock and the socket go: $XDG_RUNTIME_DIR when it is the user's own and closed to
// others, else a folder of the user's own under the temporary folder, made for it. No descriptor
// when neither can be had.
InstanceFolder openInstanceFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (UniqueFd fd = openPrivateFolder(runtime))
            return {std::move(fd), QFile::decodeName(runtime)};
    }
    const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/quorva-mail-" +
                           QByteArray::number(static_cast<qulonglong>(::getuid()));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {UniqueFd(), QString()};
    return {openPrivateFolder(own), QFile::decodeName(own)};
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& programDir, Outcome& outcome,
                                                      int answerWaitMs) {
    outcome = Outcome::Unchecked;
    const InstanceFolder folder = openInstanceFolder();
    if (!folder.fd) {
        qCWarning(lcInstance) << "no private runtime folder: a second copy is not prevented";
        return nullptr;
    }
    const QString name = instanceName(programDir);
    UniqueFd lock(::openat(folder.fd.get(), QFile::encodeName(name + QStringLiteral(".lock")),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (!lock || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        qCWarning(lcInstance) << "the instance lock cannot be opened: a second copy is not "
                                 "prevented";
        return nullptr;
    }
    const QString socketPath = folder.path + QLatin1Char('/') + name + QStringLiteral(".socket");

    int locked = 0;
    while ((locked = ::flock(lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        // Ours alone now: a socket left by a copy that crashed can go.
        QLocalServer::removeServer(socketPath);
        auto* server = new QLocalServer;
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(socketPath))
            qCWarning(lcInstance) << "later starts cannot reach this copy:"
                                  << server->errorString();
        outcome = Outcome::First;
        return std::unique_ptr<SingleInstance>(new SingleInstance(lock.release(), server));
    }

    // Another copy holds the lock; it may still be starting, before its socket listens.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < answerWaitMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kShow);
            socket.flush();
            QByteArray reply;
            while (!reply.contains('\n') && reply.size() < kRequestLimit &&
                   socket.waitForReadyRead(
                       static_cast<int>(std::max<qint64>(answerWaitMs - clock.elapsed(), 0))))
                reply += socket.read(kRequestLimit);
            if (reply == kDone) {
                outcome = Outcome::HandedOver;
                return nullptr;
            }
            break;
        }
        QThread::msleep(100);
    }
    qCWarning(lcInstance) << "another copy runs for this program folder but did not answer";
    outcome = Outcome::Busy;
    return nullptr;
}

SingleInstance::SingleInstance(int lockFd, QLocalServer* server)
    : lockFd_(lockFd), server_(server) {
    server_->setParent(this);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serveOne);
}

SingleInstance::~SingleInstance() {
    server_->close();
    ::close(lockFd_);
}

QString SingleInstance::serverName() const {
    return server_->fullServerName();
}

void SingleInstance::serveOne() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // The folder is the user's own; the peer is checked all the same.
        if (!samePeerUser(socket->socketDescriptor())) {
            qCWarning(lcInstance) << "a request from another user was refused";
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guarded(socket);
        QTimer::singleShot(kPeerWaitMs, socket, [guarded] {
            if (guarded)
                guarded->deleteLater();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kRequestLimit) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(kRequestLimit);
            if (line == kShow) {
                Q_EMIT showRequested();
                socket->write(kDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace qm::platform
