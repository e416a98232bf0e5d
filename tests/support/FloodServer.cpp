// SPDX-License-Identifier: MIT
#include "support/FloodServer.h"

#include <QTcpSocket>

namespace ondrel::test {

namespace {

constexpr qint64 kPiece = 1024 * 1024;
// How often a blocked writer looks whether the server is being destroyed.
constexpr int kStopPollMs = 50;

QByteArray head(FloodServer::Kind kind)
{
    switch (kind) {
    case FloodServer::Kind::chunkedBody:
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n");
    case FloodServer::Kind::endlessHeader:
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\nX-Long: ");
    }
    return {};
}

QByteArray piece(FloodServer::Kind kind)
{
    switch (kind) {
    case FloodServer::Kind::chunkedBody:
        return QByteArray::number(kPiece, 16) + "\r\n" + QByteArray(kPiece, ' ') + "\r\n";
    case FloodServer::Kind::endlessHeader:
        return QByteArray(kPiece, 'A');
    }
    return {};
}

} // namespace

FloodServer::FloodServer(Kind kind)
    : m_kind(kind)
{
    listen(QHostAddress::LocalHost, 0);
}

FloodServer::~FloodServer()
{
    close();
    m_stopping = true;
    for (std::thread &writer : m_writers)
        writer.join();
}

QUrl FloodServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path), QUrl::StrictMode);
}

void FloodServer::incomingConnection(qintptr descriptor)
{
    m_writers.emplace_back([this, descriptor] { serve(descriptor); });
}

void FloodServer::serve(qintptr descriptor)
{
    QTcpSocket socket; // blocking use, on this thread only
    if (!socket.setSocketDescriptor(descriptor))
        return;
    QByteArray request;
    while (!request.contains("\r\n\r\n")) {
        if (m_stopping || socket.state() != QAbstractSocket::ConnectedState)
            return;
        socket.waitForReadyRead(kStopPollMs);
        request += socket.readAll();
    }
    ++m_answered;
    const QByteArray chunk = piece(m_kind);
    socket.write(head(m_kind));
    while (!m_stopping) {
        if (socket.bytesToWrite() < kPiece)
            socket.write(chunk);
        const qint64 before = socket.bytesToWrite();
        socket.waitForBytesWritten(kStopPollMs);
        if (socket.state() != QAbstractSocket::ConnectedState) {
            ++m_closed;
            return;
        }
        m_written += before - socket.bytesToWrite();
    }
}

} // namespace ondrel::test
