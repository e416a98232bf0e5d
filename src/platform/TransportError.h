// SPDX-License-Identifier: MIT
#pragma once

#include <QNetworkReply>
#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// A platform call that got no HTTP answer: no connection, time-out, cancellation, TLS.
class TransportError : public Error
{
public:
    TransportError(QNetworkReply::NetworkError code, QString description, bool timedOut, bool cancelled);

    QNetworkReply::NetworkError code() const { return m_code; }
    bool timedOut() const { return m_timedOut; }
    bool cancelled() const { return m_cancelled; }

private:
    QNetworkReply::NetworkError m_code;
    bool m_timedOut;
    bool m_cancelled;
};

} // namespace ondrel
