// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "os/net/HttpError.h"

#include "wire/Error.h"

namespace ondrel {

/// A platform call that got no HTTP answer: no connection, time-out, cancellation, TLS.
class TransportError : public Error
{
public:
    TransportError(HttpError code, QString description);

    HttpError code() const { return m_code; }
    bool timedOut() const { return m_code == HttpError::timedOut; }
    bool cancelled() const { return m_code == HttpError::cancelled; }

private:
    HttpError m_code;
};

} // namespace ondrel
