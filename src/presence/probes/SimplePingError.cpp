// SPDX-License-Identifier: MIT
#include "presence/probes/SimplePingError.h"

#include "os/process/SystemError.h"

namespace ondrel {

SimplePingError::SimplePingError(Case errorCase, int code, QString detail)
    : m_case(errorCase)
    , m_code(code)
    , m_detail(std::move(detail))
    , m_what(description().toUtf8())
{ }

QString SimplePingError::description() const
{
    switch (m_case) {
    case Case::hostResolutionFailed:
        return QStringLiteral("Host resolution failed: ") + m_detail;
    case Case::hostNotFound:
        return QStringLiteral("Host not found: no IPv4 or IPv6 address");
    case Case::protocolNotSupported:
        return SystemError::describe(m_code);
    case Case::socketUnavailable:
        return m_detail.isEmpty() ? SystemError::describe(m_code) : m_detail;
    case Case::sendFailed:
        return QStringLiteral("Cannot send: ") + SystemError::describe(m_code);
    case Case::receiveFailed:
        return QStringLiteral("Cannot receive: ") + SystemError::describe(m_code);
    }
    return {};
}

} // namespace ondrel
