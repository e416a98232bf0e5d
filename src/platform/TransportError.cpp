// SPDX-License-Identifier: MIT
#include "platform/TransportError.h"

namespace ondrel {

TransportError::TransportError(
    QNetworkReply::NetworkError code, QString description, bool timedOut, bool cancelled)
    : m_code(code)
    , m_description(std::move(description))
    , m_timedOut(timedOut)
    , m_cancelled(cancelled)
    , m_what(m_description.toUtf8())
{ }

} // namespace ondrel
