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

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    static void write(QTcpSocket *socket, const HttpAnswer &answer);
    static void startDrip(QTcpSocket *socket, const HttpAnswer &answer);

    quint16 m_port = 0;
    bool m_tls = false;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
};

} // namespace ondrel::test
