/*
 * Keeps one instance per folder with a lock file and a local socket. claim takes the lock; the
 * winner calls listen, which replies to a "reopen" line with "ok" and emits reopenRequested. A
 * loser either calls handOver, which retries the socket until it gets the acknowledgement or runs
 * out of time, or just logs and gives up. The lock is always taken before the socket is opened, so
 * a socket file found by the lock holder is stale.
 */
#include "App/SingleInstance.h"

#include "Base/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

// Both messages end in a newline so that each side can read them with canReadLine and readLine;
// the comparisons include the newline.
const QByteArray reopenCommand = QByteArrayLiteral("reopen\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("dictaro.socket"));
}

bool SingleInstance::claim(Later later)
{
    // Creates the folder when it is missing, so that the lock file can be created in it.
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("dictaro.lock")));
    // A lock left by a process that no longer runs is taken over at once, whatever its age.
    m_lock->setStaleLockTime(0);
    // tryLock(0) returns at once. On failure the lock object is dropped, so only the first
    // instance holds one.
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    m_lock.reset();
    if (later == Later::reopens)
        handOver();
    else
        qCInfo(lcApp) << "Dictaro already runs; a start at login leaves it as it is";
    return false;
}

void SingleInstance::listen()
{
    // The lock proves no other instance runs: a socket file left behind is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // If listening fails, this process keeps the lock and stays the only instance, but later
    // launches reach no one and give up after their five seconds of retries.
    if (!m_server->listen(socketPath())) {
        qCWarning(lcApp) << "later launches cannot reach this instance:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection in one pass; each peer deletes itself after it
        // disconnects.
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Waits for a whole line; readyRead fires again as more bytes arrive.
                if (!peer->canReadLine())
                    return;
                // Any other line gets no reply. In either case the peer is disconnected after its
                // first line.
                if (peer->readLine() == reopenCommand) {
                    qCInfo(lcApp) << "another launch asked this instance to open";
                    peer->write(acknowledgement);
                    peer->flush();
                    emit reopenRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::handOver()
{
    // The first instance may still be starting: it takes the lock before it listens.
    QElapsedTimer clock;
    clock.start();
    // The time limit is checked only at the top of the loop, so one attempt can run past it. An
    // attempt that starts at 4.9 s can wait up to 1 s to connect, 1 s to write and 3 s for the
    // reply, ending near 9.9 s.
    while (clock.elapsed() < 5000) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(reopenCommand);
            socket.waitForBytesWritten(1000);
            if (socket.waitForReadyRead(3000) && socket.readLine() == acknowledgement) {
                qCInfo(lcApp) << "Dictaro already runs; asked it to open its window";
                return true;
            }
        }
        QThread::msleep(100);
    }
    // claim ignores this result; this log line is the only trace of a failed hand-over.
    qCWarning(lcApp) << "Dictaro already runs but does not answer on" << socketPath();
    return false;
}
