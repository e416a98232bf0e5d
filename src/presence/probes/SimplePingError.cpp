// SPDX-License-Identifier: MIT
#include "presence/probes/SimplePingError.h"

#include "os/process/SystemError.h"

namespace ondrel {

namespace {

QString descriptionOf(SimplePingError::Case errorCase, int code, const QString &detail)
{
    switch (errorCase) {
    case SimplePingError::Case::hostResolutionFailed:
        return QStringLiteral("Host resolution failed: ") + detail;
    case SimplePingError::Case::hostNotFound:
        return QStringLiteral("Host not found: no IPv4 or IPv6 address");
    case SimplePingError::Case::protocolNotSupported:
        return SystemError::describe(code);
    case SimplePingError::Case::socketUnavailable:
        return detail.isEmpty() ? SystemError::describe(code) : detail;
    case SimplePingError::Case::sendFailed:
        return QStringLiteral("Cannot send: ") + SystemError::describe(code);
    case SimplePingError::Case::receiveFailed:
        return QStringLiteral("Cannot receive: ") + SystemError::describe(code);
    }
    return {};
}

} // namespace

SimplePingError::SimplePingError(Case errorCase, int code, QString detail)
    : Error(descriptionOf(errorCase, code, detail))
    , m_case(errorCase)
    , m_code(code)
{ }

} // namespace ondrel
