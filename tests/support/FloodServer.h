// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ondrel::test {

/**
 * An HTTP server on 127.0.0.1 that answers every request with an answer that never ends,
 * written from a thread of its own per connection in 1 MiB pieces as fast as the client's
 * socket takes them, unpaced: the client sees data as fast as loopback
 * carries it. Closing the connection on the client's side ends that connection's writer.
 */
class FloodServer : public QTcpServer
{
    Q_OBJECT

public:
    enum class Kind {
        chunkedBody, // 200, Transfer-Encoding: chunked, 1 MiB chunks for ever
        endlessHeader, // "HTTP/1.1 200 OK\r\nX-Long: AAAA..." for ever
        endlessHeaderLines, // "HTTP/1.1 200 OK\r\nX-Many: a\r\n..." for ever
        gzipBomb, // 200, Content-Encoding: gzip, zeros at about 1,000 to 1: 1 GiB per 1 MiB sent
    };

    explicit FloodServer(Kind kind);
    ~FloodServer() override;

    QUrl url(const QString &path = QStringLiteral("/")) const;
    /// Bytes the system took from the writers: the client cannot have read more.
    qint64 writtenBytes() const { return m_written; }
    /// Requests whose answer has begun.
    int answered() const { return m_answered; }
    /// Connections whose writer saw the client close them.
    int closedByClient() const { return m_closed; }
    /// When a writer last saw the client close its connection.
    std::optional<std::chrono::steady_clock::time_point> lastClosed() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(qintptr descriptor);

    Kind m_kind;
    std::atomic<bool> m_stopping { false };
    std::atomic<qint64> m_written { 0 };
    std::atomic<int> m_answered { 0 };
    std::atomic<int> m_closed { 0 };
    std::atomic<std::chrono::steady_clock::rep> m_lastClosed { 0 };
    std::vector<std::thread> m_writers;
};

} // namespace ondrel::test
