// SPDX-License-Identifier: MIT
#include "LookupServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QTest>

namespace ondrel::test {

// Every request lands in the missing handler because no routes are added; it records the request
// first, then answers with whatever status, body and cookie flag are set at that moment, so an
// answer() call made between requests changes only the requests that follow.
LookupServer::LookupServer()
{
    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // Only GET is told apart; every other method is recorded as "OTHER".
        const QByteArray method = request.method() == QHttpServerRequest::Method::Get ? "GET" : "OTHER";
        m_requests.append(
            { method, request.url().query(QUrl::FullyEncoded).toUtf8(), request.value("cookie") });
        // The stored int is cast without checks, so a test can make the server send any status
        // number.
        const auto status = static_cast<QHttpServerResponder::StatusCode>(m_status);
        if (m_setCookie)
            responder.write(
                m_body, { { "Content-Type", "application/json" }, { "Set-Cookie", "session=1" } }, status);
        else
            responder.write(m_body, { { "Content-Type", "application/json" } }, status);
    });
    // Port 0 lets the system pick a free port; QHttpServer::listen returns 0 when it cannot
    // listen.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        QTest::qFail("cannot listen on 127.0.0.1", __FILE__, __LINE__);
}

QUrl LookupServer::url() const
{
    // The query recorded for each request is this "format=json", unless the client adds to it.
    return QUrl(QStringLiteral("http://127.0.0.1:%1?format=json").arg(m_port));
}

SilentServer::SilentServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // Sockets are taken and kept but never read or written, so a client waits until its own
        // timeout.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            m_held.append(socket); // children of the server: closed with it
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        QTest::qFail("cannot listen on 127.0.0.1", __FILE__, __LINE__);
}

QUrl SilentServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1?format=json").arg(m_server.serverPort()));
}

} // namespace ondrel::test
