// SPDX-License-Identifier: MIT
#include "support/HttpResponder.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

namespace ondrel::test {

// The head always ends with Connection: close, so the answer ends when the connection does. For
// example, status 404 with length 3 gives "HTTP/1.1 404 Scripted", then Content-Length: 3,
// Connection: close and the blank line.
QByteArray rawAnswerHead(int status, const RawHeaders &headers, std::optional<qint64> contentLength)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    for (const auto &[name, value] : headers)
        text += name + ": " + value + "\r\n";
    if (contentLength)
        text += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    // The scan runs in received order, so with duplicate fields the first one wins; headerCount()
    // lets a test see the duplicates.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

qsizetype RecordedRequest::headerCount(QByteArrayView name) const
{
    qsizetype count = 0;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

HttpAnswer HttpAnswer::with(int status, QByteArray body, RawHeaders headers)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

HttpAnswer HttpAnswer::json(int status, QByteArray body)
{
    return with(status, std::move(body), { { "Content-Type", "application/json" } });
}

HttpAnswer HttpAnswer::redirect(int status, const QUrl &location)
{
    // Location carries the URL in its encoded form. The body is empty, so write() declares
    // Content-Length: 0.
    return with(status, {}, { { "Location", location.toEncoded() } });
}

HttpAnswer HttpAnswer::drip(QByteArray chunk, std::chrono::milliseconds interval, int count)
{
    HttpAnswer answer;
    answer.kind = Kind::drip;
    answer.body = std::move(chunk);
    answer.interval = interval;
    answer.count = count;
    return answer;
}

HttpAnswer HttpAnswer::hold()
{
    HttpAnswer answer;
    answer.kind = Kind::hold;
    return answer;
}

HttpAnswer HttpAnswer::closeEarly(int status, QByteArray partOfBody, qint64 declaredLength)
{
    // with() sets the status and the partial body. The kind and declaredLength then make write()
    // promise more bytes than it sends.
    HttpAnswer answer = with(status, std::move(partOfBody));
    answer.kind = Kind::closeEarly;
    answer.declaredLength = declaredLength;
    return answer;
}

HttpAnswer HttpAnswer::drop()
{
    HttpAnswer answer;
    answer.kind = Kind::drop;
    return answer;
}

HttpAnswer HttpAnswer::stream(int status, QByteArray start, qint64 length, std::chrono::milliseconds interval)
{
    HttpAnswer answer = with(status, std::move(start));
    answer.kind = Kind::stream;
    answer.declaredLength = length;
    answer.interval = interval;
    return answer;
}

HttpResponder::HttpResponder(std::optional<QSslConfiguration> tls)
    : m_tls(tls.has_value())
{
    // Until answerAll or setHandler replaces it, every request gets 200 with an empty body.
    m_handler = [](const RecordedRequest &) { return HttpAnswer::with(200); };
    if (tls)
        sslSetup(*tls);
    // Port 0 lets the system pick a free port, which is kept in m_port for url().
    m_port = listen(QHostAddress::LocalHost, 0);
}

HttpResponder::~HttpResponder() = default;

QUrl HttpResponder::url(const QString &path) const
{
    const QString scheme = m_tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path), QUrl::StrictMode);
}

void HttpResponder::answerAll(HttpAnswer answer)
{
    // The answer is copied into the handler, so every later request gets this same answer, drip
    // and stream kinds included.
    m_handler = [answer](const RecordedRequest &) { return answer; };
}

void HttpResponder::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool HttpResponder::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    // The method's enum key is uppercased, e.g. Get becomes GET. A value with no key is recorded
    // as UNKNOWN.
    const char *method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
    recorded.method = QByteArray(method ? method : "Unknown").toUpper();
    recorded.url = request.url();
    for (const auto &[name, value] : request.headers())
        recorded.headers.append({ name, value });
    recorded.body = request.body();
    // Each request is recorded before the handler runs, so it appears in requests() even when it
    // is held or dropped.
    m_requests.append(recorded);

    const HttpAnswer answer = m_handler(recorded);
    // The kind decides when the connection closes. complete and closeEarly close after writing,
    // drip and stream close from their timers, drop closes at once, and hold leaves the connection
    // open.
    switch (answer.kind) {
    case HttpAnswer::Kind::complete:
    case HttpAnswer::Kind::closeEarly:
        write(socket, answer);
        break;
    case HttpAnswer::Kind::drip:
        startDrip(socket, answer);
        break;
    case HttpAnswer::Kind::stream:
        startStream(socket, answer);
        break;
    case HttpAnswer::Kind::hold:
        break;
    case HttpAnswer::Kind::drop:
        socket->disconnectFromHost();
        break;
    }
    return true;
}

void HttpResponder::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    write(socket, HttpAnswer::with(500));
}

void HttpResponder::write(QTcpSocket *socket, const HttpAnswer &answer)
{
    // For closeEarly the header promises declaredLength while fewer body bytes follow. With a
    // 10-byte body and declaredLength 100, the client is 90 bytes short when the connection
    // closes.
    const qint64 length
        = answer.kind == HttpAnswer::Kind::closeEarly ? answer.declaredLength : answer.body.size();
    socket->write(rawAnswerHead(answer.status, answer.headers, length));
    socket->write(answer.body);
    socket->disconnectFromHost(); // after the written bytes are out
}

void HttpResponder::startDrip(QTcpSocket *socket, const HttpAnswer &answer)
{
    // Drip always sends status 200, whatever answer.status holds. It sends no Content-Length, so
    // the body ends only when the connection closes.
    socket->write(rawAnswerHead(200, answer.headers, std::nullopt));
    auto *timer = new QTimer(socket); // dies with the connection
    timer->setInterval(answer.interval);
    // The count is shared so that it lasts across ticks of the copied lambda. With count 3, three
    // chunks are written and the fourth tick closes. With -1 the count never reaches 0, so it
    // drips until the client closes.
    auto remaining = std::make_shared<int>(answer.count);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, remaining, chunk = answer.body] {
        if (*remaining == 0) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        if (*remaining > 0)
            --*remaining;
        socket->write(chunk);
    });
    timer->start();
}

void HttpResponder::startStream(QTcpSocket *socket, const HttpAnswer &answer)
{
    // Paced (a chunk per tick, once the last has left): the responder never holds more than a
    // chunk.
    constexpr qint64 chunkSize = 64 * 1024;
    // A negative length means no end: no Content-Length is sent, and left never reaches zero.
    const qint64 length = answer.declaredLength;
    socket->write(
        rawAnswerHead(answer.status, answer.headers, length >= 0 ? std::optional(length) : std::nullopt));
    auto *timer = new QTimer(socket); // dies with the connection
    timer->setInterval(answer.interval);
    auto left = std::make_shared<qint64>(length);
    auto start = std::make_shared<QByteArray>(answer.body);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left, start] {
        // A tick is skipped while the socket is not connected or still holds a chunk or more. This
        // paces the stream to how fast the client reads.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() >= chunkSize)
            return;
        if (*left == 0) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        // The first chunk is the whole start, taken once by exchange; every later chunk is 64 KiB
        // of spaces.
        QByteArray chunk = start->isEmpty() ? QByteArray(chunkSize, ' ') : std::exchange(*start, {});
        // With a known length, each chunk is cut to what is left. For length 100000 and a 10-byte
        // start, the chunks are 10, 65536 and 34454 bytes, then the next tick closes.
        if (*left > 0) {
            chunk.truncate(*left);
            *left -= chunk.size();
        }
        socket->write(chunk);
    });
    // These counters total every streamed connection of this responder. streamedBytes() and
    // closedStreams() read them.
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) { m_streamedBytes += written; });
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closedStreams; });
    timer->start();
}

} // namespace ondrel::test
