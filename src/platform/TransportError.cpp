// SPDX-License-Identifier: MIT
#include "platform/TransportError.h"

namespace ondrel {

TransportError::TransportError(
    QNetworkReply::NetworkError code, QString description, bool timedOut, bool cancelled)
    : Error(std::move(description))
    , m_code(code)
    , m_timedOut(timedOut)
    , m_cancelled(cancelled)
{ }

} // namespace ondrel
