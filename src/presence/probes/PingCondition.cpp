// SPDX-License-Identifier: MIT
#include "presence/probes/PingCondition.h"

#include <QLocale>

#include "logging/AgentLogger.h"

namespace ondrel {

QString shortestDecimal(double value)
{
    // 'f', not 'g': plain decimal digits, never an exponent such as 1e-04.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QCoro::Task<bool> checkPing(
    QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, PingConditionOptions options)
{
    const std::optional<QString> address = argumentValue(arguments, u"address");
    if (!address) {
        logError(logger, QStringLiteral("Missing argument for ping task"));
        co_return false;
    }

    SimplePinger pinger(options.resolver);
    std::optional<PingError> failure;
    double seconds = 0;
    try {
        seconds = co_await pinger.ping(*address, options.timeout);
    } catch (const PingError &error) {
        failure = error;
    }
    if (!failure) {
        logDebug(
            logger, QStringLiteral("Ping completed in ") + shortestDecimal(seconds) + QStringLiteral("s"));
        co_return true;
    }
    const QString line = QStringLiteral("Ping failed with error: ") + failure->description();
    // No ICMP socket at all means no ping condition can ever hold here: say so always.
    const bool socketUnavailable = failure->underlying()
        && failure->underlying()->errorCase() == SimplePingError::Case::socketUnavailable;
    if (socketUnavailable)
        logError(logger, line);
    else
        logDebug(logger, line);
    co_return false;
}

} // namespace ondrel
