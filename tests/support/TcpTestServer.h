// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <vector>

namespace ondrel::test {

/**
 * A TCP server on 127.0.0.1 (port chosen by the system) that treats every accepted
 * connection with the test's handler. Destroying it closes every connection.
 */
class TcpTestServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(QTcpSocket *)>;

    /// Sends `bytes` at once (a banner, a large burst, bytes that are not UTF-8) and keeps the
    /// connection open until the peer closes it.
    static Handler sendAndHold(QByteArray bytes);
    /// Accepts and sends nothing; keeps the connection open.
    static Handler silent();
    /// Accepts and closes at once.
    static Handler closeAtOnce();
    /// Sends `bytes` (none when empty), then resets the connection (SO_LINGER 0, then close)
    /// a moment later, once the peer has seen it established.
    static Handler sendAndReset(QByteArray bytes);

    explicit TcpTestServer(Handler handler = silent());
    ~TcpTestServer() override;

    quint16 port() const { return m_server.serverPort(); }
    /// "127.0.0.1:<port>"
    QString hostPort() const;
    int acceptedCount() const { return m_accepted; }

private:
    void onNewConnection();

    QTcpServer m_server;
    Handler m_handler;
    int m_accepted = 0;
    QList<QPointer<QTcpSocket>> m_connections;
};

/**
 * A loopback port that never answers: its listener's accept queue is full and nobody
 * accepts, so the kernel drops new connection attempts and they stay pending until the
 * connecting side gives up. "A host that does not answer" without leaving the machine.
 */
class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort &) = delete;
    UnansweredPort &operator=(const UnansweredPort &) = delete;

    /// False when the accept queue could not be filled (the test should fail).
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_port; }
    QString hostPort() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
    bool m_ready = false;
};

/// The number of open file descriptors of this process.
int openFileDescriptorCount();

} // namespace ondrel::test
