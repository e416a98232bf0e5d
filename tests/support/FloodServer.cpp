// SPDX-License-Identifier: MIT
#include "support/FloodServer.h"

#include <QTcpSocket>

#include <zlib.h>

namespace ondrel::test {

namespace {

// One piece is 1 MiB. A writer adds a piece only while less than this is still queued, so its
// socket buffer holds about two pieces at most.
constexpr qint64 kPiece = 1024 * 1024;
// How often a blocked writer looks whether the server is being destroyed.
constexpr int kStopPollMs = 50;

// Raw deflate of 1 MiB of zeros, ended by a full flush: byte-aligned and free of history,
// so that copies of it in a row make one valid deflate stream.
QByteArray deflatedZeros()
{
    // Window bits of -15 select raw deflate with no zlib wrapper. head() sends the gzip header
    // itself, and the pieces must follow it as one bare deflate stream.
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(kPiece, '\0');
    // deflateBound gives the worst-case output size for this input. The buffer gets a margin
    // beyond that and is cut to total_out after the call.
    QByteArray out(int(deflateBound(&stream, uLong(zeros.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
    stream.avail_in = uInt(zeros.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // This single call takes all the input. Z_FULL_FLUSH ends it on a byte boundary without a
    // final block, so the next copy can carry on the same stream.
    deflate(&stream, Z_FULL_FLUSH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// These bytes go out once, before the first piece. They are either complete headers or an
// unfinished header line, which the pieces then extend without end.
QByteArray head(FloodServer::Kind kind)
{
    switch (kind) {
    case FloodServer::Kind::chunkedBody:
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n");
    case FloodServer::Kind::endlessHeader:
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\nX-Long: ");
    case FloodServer::Kind::endlessHeaderLines:
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\n");
    case FloodServer::Kind::gzipBomb:
        // Without a length: the answer ends only when the connection does. Then the gzip
        // header (no name, no time, Unix).
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Encoding: gzip\r\nConnection: close\r\n\r\n")
            + QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    }
    return {};
}

// This is the unit a writer repeats. For chunkedBody it is one chunk of 1048576 spaces behind its
// hex size line "100000". For endlessHeaderLines it is the 11-byte line repeated 95325 times.
QByteArray piece(FloodServer::Kind kind)
{
    switch (kind) {
    case FloodServer::Kind::chunkedBody:
        return QByteArray::number(kPiece, 16) + "\r\n" + QByteArray(kPiece, ' ') + "\r\n";
    case FloodServer::Kind::endlessHeader:
        return QByteArray(kPiece, 'A');
    case FloodServer::Kind::endlessHeaderLines:
        return QByteArrayLiteral("X-Many: a\r\n").repeated(int(kPiece / 11));
    case FloodServer::Kind::gzipBomb: {
        const QByteArray block = deflatedZeros();
        // The compressed block is repeated as many whole times as fit in 1 MiB. A piece is then at
        // most 1 MiB on the wire, and each copy inflates to 1 MiB of zeros.
        return block.repeated(int(kPiece / block.size()));
    }
    }
    return {};
}

} // namespace

FloodServer::FloodServer(Kind kind)
    : m_kind(kind)
{
    // Port 0 lets the system pick a free port, which url() reads back through serverPort().
    listen(QHostAddress::LocalHost, 0);
}

FloodServer::~FloodServer()
{
    // Closing first stops new connections from adding writers. m_stopping then makes each writer
    // leave its loop within about kStopPollMs, so the joins below can finish.
    close();
    m_stopping = true;
    for (std::thread &writer : m_writers)
        writer.join();
}

std::optional<std::chrono::steady_clock::time_point> FloodServer::lastClosed() const
{
    // Zero means no close has been seen yet. Otherwise the stored tick count is turned back into a
    // steady_clock time point.
    const auto ticks = m_lastClosed.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

QUrl FloodServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path), QUrl::StrictMode);
}

void FloodServer::incomingConnection(qintptr descriptor)
{
    // Each connection gets a thread of its own, which takes the raw descriptor. serve() builds the
    // socket there, so the socket belongs to that thread.
    m_writers.emplace_back([this, descriptor] { serve(descriptor); });
}

void FloodServer::serve(qintptr descriptor)
{
    QTcpSocket socket; // blocking use, on this thread only
    if (!socket.setSocketDescriptor(descriptor))
        return;
    QByteArray request;
    // Reading stops at the blank line that ends the request head; any request body is never read.
    // The loop gives up if the server is stopping or the client leaves first.
    while (!request.contains("\r\n\r\n")) {
        if (m_stopping || socket.state() != QAbstractSocket::ConnectedState)
            return;
        socket.waitForReadyRead(kStopPollMs);
        request += socket.readAll();
    }
    // A request is counted once its head is complete, before any answer byte is written.
    ++m_answered;
    const QByteArray chunk = piece(m_kind);
    socket.write(head(m_kind));
    while (!m_stopping) {
        if (socket.bytesToWrite() < kPiece)
            socket.write(chunk);
        // The bytes drained during the wait are the queue before minus the queue after. Their sum
        // is what writtenBytes() reports.
        const qint64 before = socket.bytesToWrite();
        socket.waitForBytesWritten(kStopPollMs);
        // A socket that is no longer connected ends the writer. Its time and the count are
        // recorded for lastClosed() and closedByClient().
        if (socket.state() != QAbstractSocket::ConnectedState) {
            m_lastClosed = std::chrono::steady_clock::now().time_since_epoch().count();
            ++m_closed;
            return;
        }
        m_written += before - socket.bytesToWrite();
    }
}

} // namespace ondrel::test
