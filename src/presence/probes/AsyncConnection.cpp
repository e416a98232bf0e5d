// SPDX-License-Identifier: MIT
#include "presence/probes/AsyncConnection.h"

#include <QCoro/QCoroSignal>

#include "async/DetachedTask.h"
#include "os/log/LogSubsystems.h"

namespace ondrel {

ConnectionError::ConnectionError(QString description)
    : Error(std::move(description))
{ }

ConnectionStream::ConnectionStream(QString host, quint16 port, SystemLog log, std::chrono::milliseconds bound,
    std::shared_ptr<HostResolver> resolver)
    : m_host(std::move(host))
    , m_port(port)
    , m_log(std::move(log))
    , m_bound(bound)
{
    // The bound counts from here, whatever the look-up and the connection do.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the probe up to 5 % early
    m_timer.setInterval(bound);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionStream::onBoundReached);
    m_timer.start();

    // A numeric address in its canonical form needs no resolver; anything else (names,
    // and forms like "010.0.0.1" that resolvers read differently) goes through it.
    const QHostAddress literal(m_host);
    if (!literal.isNull() && literal.toString() == m_host) {
        m_addresses = { literal };
        // Queued, so that failures arrive after the caller holds the stream.
        QMetaObject::invokeMethod(this, &ConnectionStream::connectNext, Qt::QueuedConnection);
        return;
    }
    // The look-up may outlast the stream (a slow resolver): it only reports back while the
    // stream is alive.
    startDetached(lookUp(this, std::move(resolver), m_host), m_log, QStringLiteral("Host look-up"));
}

ConnectionStream::~ConnectionStream()
{
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

QCoro::Task<std::optional<QByteArray>> ConnectionStream::next()
{
    while (m_blocks.isEmpty() && !m_finished)
        co_await qCoro(this, &ConnectionStream::changed);
    if (!m_blocks.isEmpty())
        co_return m_blocks.takeFirst();
    if (m_error)
        throw ConnectionError(*m_error);
    co_return std::nullopt;
}

QCoro::Task<> ConnectionStream::lookUp(
    QPointer<ConnectionStream> stream, std::shared_ptr<HostResolver> resolver, QString host)
{
    QList<QHostAddress> addresses;
    QString error;
    try {
        addresses = co_await resolver->resolve(host);
        if (addresses.isEmpty())
            error = QStringLiteral("No address found for %1").arg(host);
    } catch (const HostResolutionError &failure) {
        error = failure.text();
    }
    if (stream)
        stream->lookedUp(std::move(addresses), error);
}

void ConnectionStream::lookedUp(QList<QHostAddress> addresses, const QString &error)
{
    if (m_finished)
        return;
    if (!error.isEmpty()) {
        m_log.debug(QStringLiteral("Connection failed: ") + error);
        finish(error);
        return;
    }
    m_addresses = std::move(addresses);
    connectNext();
}

void ConnectionStream::connectNext()
{
    if (m_finished || m_addresses.isEmpty())
        return;
    if (!m_socket) {
        m_socket = new QTcpSocket(this);
        // One read of at most this much: never buffer more than that.
        m_socket->setReadBufferSize(kConnectionProbeReadLimit);
        connect(m_socket, &QTcpSocket::connected, this, &ConnectionStream::onConnected);
        connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionStream::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, &ConnectionStream::onDisconnected);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &ConnectionStream::onError);
    }
    m_socket->connectToHost(m_addresses.takeFirst(), m_port);
}

void ConnectionStream::onConnected()
{
    m_connected = true;
    m_watch.emplace(m_socket->socketDescriptor());
    m_log.debug(QStringLiteral("Connected to %1:%2").arg(m_host).arg(m_port));
}

void ConnectionStream::onReadyRead()
{
    if (m_readDone || m_finished)
        return;
    const QByteArray data = m_socket->read(kConnectionProbeReadLimit);
    if (data.isEmpty())
        return;
    m_readDone = true;
    m_blocks.append(data);
    Q_EMIT changed();
}

void ConnectionStream::onDisconnected()
{
    if (m_finished)
        return;
    // The peer closed: whatever it sent first is already buffered, and nothing more comes.
    if (!m_readDone && m_socket->bytesAvailable() > 0)
        onReadyRead();
    // Qt reports a reset as a close; a reset is a failed connection.
    if (m_watch && m_watch->wasReset()) {
        const QString reset = QStringLiteral("Connection reset by peer");
        m_log.debug(QStringLiteral("Connection failed: ") + reset);
        finish(reset);
        return;
    }
    finish(std::nullopt);
}

void ConnectionStream::onError(QAbstractSocket::SocketError error)
{
    if (m_finished)
        return;
    if (!m_connected) {
        if (!m_addresses.isEmpty()) {
            // The socket cannot reconnect from inside its own error signal.
            QMetaObject::invokeMethod(this, &ConnectionStream::connectNext, Qt::QueuedConnection);
            return;
        }
        m_log.debug(QStringLiteral("Connection failed: ") + m_socket->errorString());
        finish(m_socket->errorString());
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    finish(m_socket->errorString());
}

void ConnectionStream::onBoundReached()
{
    if (m_connected) {
        finish(std::nullopt);
        return;
    }
    // A connection still pending proves nothing about where the computer is.
    finish(QStringLiteral("Connection to %1:%2 was not established within %3 ms")
               .arg(m_host)
               .arg(m_port)
               .arg(m_bound.count()));
}

void ConnectionStream::finish(std::optional<QString> error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = std::move(error);
    m_timer.stop();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    m_watch.reset();
    Q_EMIT changed();
}

AsyncConnection::AsyncConnection(
    QString host, quint16 port, std::chrono::milliseconds bound, std::shared_ptr<HostResolver> resolver)
    : m_host(std::move(host))
    , m_port(port)
    , m_bound(bound)
    , m_resolver(std::move(resolver))
    , m_logger(QString::fromLatin1(logSubsystems::probes), QStringLiteral("AsyncConnection"))
{ }

std::unique_ptr<ConnectionStream> AsyncConnection::dataStream() const
{
    return std::unique_ptr<ConnectionStream>(
        new ConnectionStream(m_host, m_port, m_logger, m_bound, m_resolver));
}

} // namespace ondrel
