// SPDX-License-Identifier: MIT
#include "presence/probes/PingError.h"

namespace ondrel {

namespace {

// Gives each case its enumerator's own spelling as the description; the `failed` case gets its
// description from the other constructor instead.
QString caseName(PingError::Case errorCase)
{
    switch (errorCase) {
    case PingError::Case::failed:
        return QStringLiteral("failed");
    case PingError::Case::alreadyPinging:
        return QStringLiteral("alreadyPinging");
    case PingError::Case::timedOut:
        return QStringLiteral("timedOut");
    case PingError::Case::unexpectedPacket:
        return QStringLiteral("unexpectedPacket");
    case PingError::Case::endWithoutStart:
        return QStringLiteral("endWithoutStart");
    }
    // Reached only for a value outside the enum, which then gets an empty description.
    return {};
}

} // namespace

PingError::PingError(Case errorCase)
    : Error(caseName(errorCase))
    , m_case(errorCase)
{
    Q_ASSERT_X(errorCase != Case::failed, "PingError", "failed carries the underlying error");
}

// Builds "failed(" + the underlying description + ")", e.g. "failed(Host not found: no IPv4 or
// IPv6 address)". The underlying error is kept so callers can check its case.
PingError::PingError(SimplePingError underlying)
    : Error(QStringLiteral("failed(") + underlying.description() + QLatin1Char(')'))
    , m_case(Case::failed)
    , m_underlying(std::move(underlying))
{ }

} // namespace ondrel
