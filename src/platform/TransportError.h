// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

namespace ondrel {

/// A platform call that got no HTTP answer: no connection, time-out, cancellation, TLS.
class TransportError : public std::exception
{
public:
    TransportError(QNetworkReply::NetworkError code, QString description, bool timedOut, bool cancelled);

    QNetworkReply::NetworkError code() const { return m_code; }
    QString description() const { return m_description; }
    bool timedOut() const { return m_timedOut; }
    bool cancelled() const { return m_cancelled; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    bool m_timedOut;
    bool m_cancelled;
    QByteArray m_what;
};

} // namespace ondrel
