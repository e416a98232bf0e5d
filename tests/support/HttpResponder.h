// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace ondrel::test {

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

/// The status line and header fields of an answer after which the connection closes; no
/// Content-Length without a length.
QByteArray rawAnswerHead(int status, const RawHeaders &headers, std::optional<qint64> contentLength);

/// A request as the responder received it.
struct RecordedRequest
{
    QByteArray method;
    QUrl url; // path and query as sent
    RawHeaders headers;
    QByteArray body;

    /// The first header field of that name (case-insensitive).
    std::optional<QByteArray> header(QByteArrayView name) const;
    /// How many header fields of that name the request carried.
    qsizetype headerCount(QByteArrayView name) const;
};

/**
 * One scripted answer. A complete answer carries Content-Length and closes the
 * connection after it; the other kinds misbehave on purpose.
 */
struct HttpAnswer
{
    enum class Kind {
        complete, // status line, headers, body, close
        drip, // status 200 without a length, then `body` every `interval`, `count` times (-1: forever)
        hold, // reads the request and never answers
        closeEarly, // headers promise `declaredLength` bytes, `body` is sent, then the connection closes
        drop, // reads the request and closes the connection without a word
        stream, // `status`, then `body` and spaces up to `declaredLength` bytes (-1: for ever), 64 KiB
                // every `interval` while the client takes them; Content-Length when the length is known
    };

    Kind kind = Kind::complete;
    int status = 200;
    RawHeaders headers;
    QByteArray body;
    std::chrono::milliseconds interval { 0 };
    int count = -1;
    qint64 declaredLength = 0;

    static HttpAnswer with(int status, QByteArray body = {}, RawHeaders headers = {});
    static HttpAnswer json(int status, QByteArray body);
    static HttpAnswer redirect(int status, const QUrl &location);
    static HttpAnswer drip(QByteArray chunk, std::chrono::milliseconds interval, int count = -1);
    static HttpAnswer hold();
    static HttpAnswer closeEarly(int status, QByteArray partOfBody, qint64 declaredLength);
    static HttpAnswer drop();
    static HttpAnswer stream(int status, QByteArray start, qint64 length = -1,
        std::chrono::milliseconds interval = std::chrono::milliseconds(1));
};

/**
 * An HTTP/1.1 server on 127.0.0.1 (port chosen by the system) whose answers each test
 * scripts: one answer for every request, or a handler per request. Records every request.
 * Given a TLS configuration, it speaks HTTPS only.
 * Answers asynchronously on the event loop; closing the responder closes every connection.
 */
class HttpResponder : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using Handler = std::function<HttpAnswer(const RecordedRequest &)>;

    /// Answers every request with 200 and an empty body until told otherwise.
    explicit HttpResponder(std::optional<QSslConfiguration> tls = std::nullopt);
    ~HttpResponder() override;

    quint16 port() const { return m_port; }
    /// http://127.0.0.1:<port> (https with TLS) followed by `path` (already encoded).
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void answerAll(HttpAnswer answer);
    void setHandler(Handler handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    /// Bytes of streamed answers that the system took from this responder: the client cannot
    /// have read more. A stream stops when its connection closes.
    qint64 streamedBytes() const { return m_streamedBytes; }
    /// Streamed answers whose connection has closed.
    int closedStreams() const { return m_closedStreams; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    static void write(QTcpSocket *socket, const HttpAnswer &answer);
    static void startDrip(QTcpSocket *socket, const HttpAnswer &answer);
    void startStream(QTcpSocket *socket, const HttpAnswer &answer);

    quint16 m_port = 0;
    bool m_tls = false;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    qint64 m_streamedBytes = 0;
    int m_closedStreams = 0;
};

} // namespace ondrel::test
