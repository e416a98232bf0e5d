// SPDX-License-Identifier: MIT
#include "presence/probes/ConnectionCondition.h"

#include <optional>

#include "logging/AgentLogger.h"
#include "presence/probes/CIDRv4.h"
#include "presence/probes/Pattern.h"
#include "presence/probes/SearchOutcome.h"
#include "presence/probes/Utf8Text.h"

namespace ondrel {

// "hostport" is required and "match" is optional; without "match", any connection that is
// established and ends without error is enough.
QCoro::Task<bool> checkConnection(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
    ConnectionConditionOptions options)
{
    const std::optional<QString> hostport = argumentValue(arguments, u"hostport");
    if (!hostport) {
        logError(logger, QStringLiteral("Missing arguments for connection task"));
        co_return false;
    }
    const std::optional<QString> match = argumentValue(arguments, u"match");

    // Empty pieces are dropped and exactly two must remain. "example.org:80" passes, but ":80"
    // leaves one piece and an IPv6 literal leaves more than two, so both are rejected. Port 0
    // passes the range check.
    const QStringList pieces = hostport->split(u':', Qt::SkipEmptyParts);
    const std::optional<qint64> portNumber
        = pieces.size() == 2 ? CIDRv4::parseInteger(pieces[1]) : std::nullopt;
    if (!portNumber || *portNumber < 0 || *portNumber > 65535) {
        logError(logger, QStringLiteral("Invalid host format ") + *hostport);
        co_return false;
    }
    const QString host = pieces[0];
    const auto port = quint16(*portNumber);
    const QString endpoint = host + u':' + QString::number(port);

    // The stream yields blocks until the connection ends, and every block is kept. A
    // ConnectionError at any point makes the check false, even if some bytes arrived.
    const AsyncConnection connection(host, port, options.bound, options.resolver);
    const std::unique_ptr<ConnectionStream> stream = connection.dataStream();
    QByteArray received;
    try {
        while (const std::optional<QByteArray> block = co_await stream->next())
            received += *block;
    } catch (const ConnectionError &failure) {
        logDebug(logger, QStringLiteral("Caught error in async connection ") + failure.description());
        co_return false;
    }

    // Bytes that are not valid UTF-8 become an empty text, which only a pattern matching the empty
    // string can match.
    const QString text = decodeUtf8Strictly(received).value_or(QString());
    // Without "match", the received bytes are not looked at at all.
    if (!match) {
        logDebug(logger, QStringLiteral("Returning true for ") + endpoint);
        co_return true;
    }
    // An invalid pattern is only noticed after the connection has run its course, and it makes the
    // check false.
    const Pattern pattern(*match);
    if (!pattern.isValid()) {
        logDebug(logger, QStringLiteral("Caught error in async connection ") + pattern.errorDescription());
        co_return false;
    }
    logDebug(logger, QStringLiteral("Checking ") + endpoint + QStringLiteral(" for ") + *match);
    const PatternSearchResult search = co_await pattern.search(text, *options.patternPool, options.bound);
    co_return logSearchOutcome(search, logger, QStringLiteral("Caught error in async connection "));
}

} // namespace ondrel
