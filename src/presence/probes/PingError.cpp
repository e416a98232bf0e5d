// SPDX-License-Identifier: MIT
#include "presence/probes/PingError.h"

namespace ondrel {

PingError::PingError(Case errorCase)
    : m_case(errorCase)
    , m_what(description().toUtf8())
{
    Q_ASSERT_X(errorCase != Case::failed, "PingError", "failed carries the underlying error");
}

PingError::PingError(SimplePingError underlying)
    : m_case(Case::failed)
    , m_underlying(std::move(underlying))
    , m_what(description().toUtf8())
{ }

QString PingError::description() const
{
    switch (m_case) {
    case Case::failed:
        return QStringLiteral("failed(") + (m_underlying ? m_underlying->description() : QString())
            + QLatin1Char(')');
    case Case::alreadyPinging:
        return QStringLiteral("alreadyPinging");
    case Case::timedOut:
        return QStringLiteral("timedOut");
    case Case::unexpectedPacket:
        return QStringLiteral("unexpectedPacket");
    case Case::endWithoutStart:
        return QStringLiteral("endWithoutStart");
    }
    return {};
}

} // namespace ondrel
