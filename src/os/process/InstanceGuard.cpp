// SPDX-License-Identifier: MIT
#include "os/process/InstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include "BuildInfo.h"
#include "os/files/PrivateFile.h"

namespace ondrel {

namespace {

/// The whole wire: one request, and one byte in answer once it was heard. A peer that
/// connected but never answers (a stopped agent: the kernel accepts into the backlog) did
/// not hear it.
constexpr char showRequest[] = "show window\n";
constexpr qint64 showRequestSize = sizeof(showRequest) - 1;
constexpr char showAnswer = '+';

QByteArrayView showRequestBytes()
{
    return { showRequest, showRequestSize };
}

} // namespace

InstanceGuard::InstanceGuard(
    QString folder, QString name, std::chrono::milliseconds peerTimeout, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_peerTimeout(peerTimeout)
    , m_lock(lockPath())
    , m_log(SystemLog::agent(QStringLiteral("InstanceGuard")))
{
    // The agent holds its lock for days: only a holder that is gone makes it stale, never age.
    m_lock.setStaleLockTime(0);
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::standardFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/ondrel-agent");
}

QString InstanceGuard::standardName()
{
    return QString::fromLatin1(BuildInfo::bundleIdentifier);
}

QString InstanceGuard::lockPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".lock"));
}

QString InstanceGuard::socketPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
}

InstanceGuard::Claim InstanceGuard::claim()
{
    if (!makePrivateFolder(m_folder)) {
        m_error = QStringLiteral("cannot create the folder %1").arg(m_folder);
        return Claim::Unguarded;
    }
    if (takeLock())
        return Claim::First;
    if (m_lock.error() != QLockFile::LockFailedError) {
        m_error = QStringLiteral("cannot create the lock file %1").arg(lockPath());
        return Claim::Unguarded;
    }
    if (askToShow())
        return Claim::Asked;
    // Nobody answered. A lock file that no process holds (one cut short by a crash, say) is
    // stale whatever it says; the lock of a live holder cannot be removed.
    if (m_lock.removeStaleLockFile() && takeLock())
        return Claim::First;
    return Claim::Unreachable;
}

bool InstanceGuard::takeLock()
{
    if (!m_lock.tryLock(0))
        return false;
    listen();
    return true;
}

void InstanceGuard::listen()
{
    // The lock is ours, so a socket file here was left by a holder that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceGuard::accept);
    if (!m_server->listen(socketPath())) {
        m_log.warning(
            QStringLiteral("Cannot listen on %1 (%2): a second start cannot show this agent's window")
                .arg(socketPath(), m_server->errorString()));
        m_server.reset();
    }
}

void InstanceGuard::accept()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        // The server owns the peer; a peer ends by itself at the latest after the time-out.
        peer->setReadBufferSize(showRequestSize);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QTimer::singleShot(m_peerTimeout, peer, [peer] {
            peer->abort();
            peer->deleteLater();
        });
        read(peer);
    }
}

void InstanceGuard::read(QLocalSocket *peer)
{
    if (peer->bytesAvailable() < showRequestSize)
        return;
    const QByteArray request = peer->read(showRequestSize);
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    if (request != showRequestBytes()) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    // Closed once the answer is written (then deleted on disconnected), or by the time-out.
    peer->write(&showAnswer, 1);
    peer->disconnectFromServer();
    Q_EMIT showRequested();
}

bool InstanceGuard::askToShow() const
{
    // One bound for the whole exchange.
    const QDeadlineTimer deadline(m_peerTimeout);
    const auto remaining
        = [&deadline] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket peer;
    peer.setReadBufferSize(1);
    peer.connectToServer(socketPath());
    if (!peer.waitForConnected(remaining()))
        return false;
    if (peer.write(showRequest, showRequestSize) != showRequestSize)
        return false;
    while (peer.bytesToWrite() > 0) {
        if (!peer.waitForBytesWritten(remaining()))
            return false;
    }
    while (peer.bytesAvailable() < 1) {
        if (!peer.waitForReadyRead(remaining()))
            return false;
    }
    char answer = 0;
    const bool heard = peer.read(&answer, 1) == 1 && answer == showAnswer;
    peer.abort();
    return heard;
}

} // namespace ondrel
