// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "os/net/HostResolver.h"
#include "os/log/SystemLog.h"
#include "os/net/TcpConnectionWatch.h"
#include "wire/Error.h"

namespace ondrel {

/// How long a connection probe may take, from the moment its stream is built.
inline constexpr std::chrono::milliseconds kConnectionProbeBound { 2000 };
/// The probe reads once, at most this many bytes.
inline constexpr qint64 kConnectionProbeReadLimit = 1024;

/// A connection probe that ended with an error: no connection, or a failed read.
class ConnectionError : public Error
{
public:
    explicit ConnectionError(QString description);
};

/**
 * The blocks one probe connection received: at most one block of up to 1024 bytes. The
 * connection starts when the stream is built and the stream ends at the latest when the
 * bound passes; the socket is closed on every end, and when the stream is destroyed.
 */
class ConnectionStream : public QObject
{
    Q_OBJECT

public:
    ~ConnectionStream() override;

    /// The next block; none once the stream ended normally. Throws ConnectionError when
    /// it ended with an error. One consumer only.
    QCoro::Task<std::optional<QByteArray>> next();

Q_SIGNALS:
    void changed();

private:
    friend class AsyncConnection;
    ConnectionStream(QString host, quint16 port, SystemLog log, std::chrono::milliseconds bound,
        std::shared_ptr<HostResolver> resolver);

    static QCoro::Task<> lookUp(
        QPointer<ConnectionStream> stream, std::shared_ptr<HostResolver> resolver, QString host);
    void lookedUp(QList<QHostAddress> addresses, const QString &error);
    void connectNext();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onBoundReached();
    void finish(std::optional<QString> error);

    QString m_host;
    quint16 m_port;
    SystemLog m_log;
    std::chrono::milliseconds m_bound;
    QTimer m_timer;
    QList<QHostAddress> m_addresses;
    QTcpSocket *m_socket = nullptr;
    std::optional<TcpConnectionWatch> m_watch; // set while connected
    bool m_connected = false;
    bool m_readDone = false;
    bool m_finished = false;
    QList<QByteArray> m_blocks;
    std::optional<QString> m_error;
};

/**
 * A TCP probe of one host and port: each dataStream() makes one connection, reads once
 * and ends within the bound. Unlike the stream it hands out, it holds no connection.
 */
class AsyncConnection
{
public:
    /// Does no network work. Host names go through `resolver`; numeric addresses do not.
    AsyncConnection(QString host, quint16 port, std::chrono::milliseconds bound = kConnectionProbeBound,
        std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>());

    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    const SystemLog &logger() const { return m_logger; }

    /**
     * Starts a new connection now and returns its stream. The stream ends normally when
     * the peer closes the connection or the bound passes with the connection open, and
     * with a ConnectionError when the connection fails, the read fails, the peer resets
     * the connection, or the bound passes before the connection was established.
     */
    std::unique_ptr<ConnectionStream> dataStream() const;

private:
    QString m_host;
    quint16 m_port;
    std::chrono::milliseconds m_bound;
    std::shared_ptr<HostResolver> m_resolver;
    SystemLog m_logger;
};

} // namespace ondrel
