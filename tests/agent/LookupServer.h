// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <memory>

namespace ondrel::test {

/// A public-address lookup endpoint on 127.0.0.1 that answers every request with the set
/// status and body and records what it was asked.
class LookupServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray query;
        QByteArray cookie;
    };

    LookupServer();

    /// The endpoint with the query the client is built with.
    QUrl url() const;

    void answer(int status, QByteArray body) { m_status = status, m_body = std::move(body); }
    /// Also sends a cookie, to see whether the next request carries it back.
    void setCookieOnAnswer(bool set) { m_setCookie = set; }
    QList<Request> requests() const { return m_requests; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_status = 200;
    QByteArray m_body;
    bool m_setCookie = false;
    QList<Request> m_requests;
};

/// Accepts connections on 127.0.0.1 and never answers.
class SilentServer
{
public:
    SilentServer();
    QUrl url() const;

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};

} // namespace ondrel::test
