// SPDX-License-Identifier: MIT
#include "os/process/InstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "BuildInfo.h"
#include "os/files/PrivateFile.h"
#include "os/process/SystemError.h"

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
    , m_log(SystemLog::agent(QStringLiteral("InstanceGuard")))
{ }

InstanceGuard::~InstanceGuard()
{
    // Closing releases the lock. The file stays: removing it could let a process that opened
    // it just before lock a file that no later start finds.
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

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
    switch (takeLock()) {
    case Lock::Taken:
        return Claim::First;
    case Lock::Failed:
        return Claim::Unguarded;
    case Lock::Held:
        break;
    }
    if (askToShow())
        return Claim::Asked;
    // Nobody answered: the holder may have ended since.
    return takeLock() == Lock::Taken ? Claim::First : Claim::Unreachable;
}

InstanceGuard::Lock InstanceGuard::takeLock()
{
    if (m_lockFile < 0) {
        QString problem;
        m_lockFile = openPrivateFile(lockPath(), &problem);
        if (m_lockFile < 0) {
            m_error = QStringLiteral("cannot create the lock file %1: %2").arg(lockPath(), problem);
            return Lock::Failed;
        }
    }
    if (::flock(m_lockFile, LOCK_EX | LOCK_NB) == 0) {
        listen();
        return Lock::Taken;
    }
    if (errno == EWOULDBLOCK)
        return Lock::Held;
    m_error = QStringLiteral("cannot lock the file %1: %2").arg(lockPath(), SystemError::describe(errno));
    return Lock::Failed;
}

void InstanceGuard::listen()
{
    // The lock is ours, so a socket file here was left by a holder that is gone. Whatever
    // stands in its place goes (a link itself, never what it points at); the server then
    // renames its new socket onto the path.
    QFile::remove(socketPath());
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
    // Only the holder's own socket is asked, never one a link leads to.
    struct stat status = {};
    if (::lstat(QFile::encodeName(socketPath()).constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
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
