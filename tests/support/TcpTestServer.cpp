// SPDX-License-Identifier: MIT
#include "support/TcpTestServer.h"

#include <QDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel::test {

// The bytes are captured by value, so the same handler serves every accepted connection; nothing
// closes the socket afterwards.
TcpTestServer::Handler TcpTestServer::sendAndHold(QByteArray bytes)
{
    return [bytes](QTcpSocket *socket) { socket->write(bytes); };
}

TcpTestServer::Handler TcpTestServer::silent()
{
    return [](QTcpSocket *) {};
}

TcpTestServer::Handler TcpTestServer::closeAtOnce()
{
    return [](QTcpSocket *socket) { socket->disconnectFromHost(); };
}

// The 50 ms delay lets the peer see the connection established and read the bytes first; flush
// pushes out queued bytes, since a zero linger discards anything still unsent.
TcpTestServer::Handler TcpTestServer::sendAndReset(QByteArray bytes)
{
    return [bytes](QTcpSocket *socket) {
        if (!bytes.isEmpty())
            socket->write(bytes);
        // The socket is the timer's context, so if the peer disconnects first and the socket is
        // deleted, the reset never runs.
        QTimer::singleShot(std::chrono::milliseconds(50), socket, [socket] {
            socket->flush();
            const linger hard { 1, 0 };
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket->abort();
        });
    };
}

TcpTestServer::TcpTestServer(Handler handler)
    : m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpTestServer::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

// QPointer turns null once a disconnected socket has been deleted, so only connections still alive
// are aborted.
TcpTestServer::~TcpTestServer()
{
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_connections)) {
        if (socket)
            socket->abort();
    }
}

QString TcpTestServer::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void TcpTestServer::onNewConnection()
{
    // One newConnection signal can stand for several queued connections, so the loop drains them
    // all.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_connections.append(socket);
        // Sockets the peer closes are deleted later; m_connections holds QPointers, so the list
        // does not dangle.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_handler(socket);
    }
}

namespace {

// A connect that completes within the wait means the accept queue still had room.
bool connectsAtOnce(int fd, const sockaddr_in &address)
{
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    // Any error other than "in progress" means the connect failed outright and counts as not
    // accepted.
    if (errno != EINPROGRESS)
        return false;
    pollfd entry { fd, POLLOUT, 0 };
    // Waits up to 200 ms for the socket to become writable; a timeout means the attempt is still
    // pending, the sign of a full queue.
    if (::poll(&entry, 1, 200) != 1)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the outcome of the non-blocking connect; zero means it completed.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

UnansweredPort::UnansweredPort()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Backlog 0 keeps the queue as short as the kernel allows; getsockname reads back the
    // system-chosen port; on any failure m_port stays 0 and isReady() false.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);

    // Fill the accept queue; the first attempt that stays pending shows it is full.
    for (int i = 0; i < 8; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (filler < 0)
            return;
        // Completed connections stay open because each one holds a slot in the accept queue.
        if (connectsAtOnce(filler, address)) {
            m_fillers.push_back(filler);
            continue;
        }
        ::close(filler);
        // Ready only when at least one filler got queued before an attempt stayed pending; if all
        // eight complete, the loop ends with isReady() still false.
        m_ready = !m_fillers.empty();
        return;
    }
}

UnansweredPort::~UnansweredPort()
{
    for (const int fd : m_fillers)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

QString UnansweredPort::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QUrl UnansweredPort::url(const QString &path) const
{
    // The path is appended as given, so it should begin with "/"; StrictMode rejects malformed
    // input instead of repairing it.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path), QUrl::StrictMode);
}

int openFileDescriptorCount()
{
    // QDir::System is needed because descriptor entries are symlinks to sockets, pipes or other
    // targets that are not regular files, which QDir::Files alone would skip.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace ondrel::test
