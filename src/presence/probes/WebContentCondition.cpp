// SPDX-License-Identifier: MIT
#include "presence/probes/WebContentCondition.h"

#include <QDeadlineTimer>

#include <optional>

#include "logging/AgentLogger.h"
#include "os/net/HttpTransfer.h"
#include "presence/probes/Pattern.h"
#include "presence/probes/SearchOutcome.h"
#include "presence/probes/Utf8Text.h"
#include "wire/AbsoluteUrl.h"

namespace ondrel {

namespace {

// The response's own description, for answers that cannot be searched.
QString describe(const HttpTransferResult &response)
{
    if (!response.statusCode)
        return QStringLiteral("Response { URL: %1, not an HTTP response }")
            .arg(response.url.toString(QUrl::RemoveUserInfo));
    return QStringLiteral("Response { URL: %1, status code: %2, body: %3 bytes, not UTF-8 text }")
        .arg(response.url.toString(QUrl::RemoveUserInfo))
        .arg(*response.statusCode)
        .arg(response.body.size());
}

} // namespace

QCoro::Task<bool> checkWebContent(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
    HttpSession &session, CancellationToken token, std::chrono::milliseconds idleTimeout,
    std::chrono::milliseconds totalTimeout, std::shared_ptr<PatternSearchPool> patternPool)
{
    const QDeadlineTimer deadline(totalTimeout);
    const std::optional<QString> urlText = argumentValue(arguments, u"url");
    // Only text that is no URL at all is missing; a relative one fails like any unusable address.
    const QUrl url = urlText ? QUrl(*urlText, QUrl::StrictMode) : QUrl();
    if (!url.isValid()) {
        logError(logger, QStringLiteral("Missing arguments for webContent task"));
        co_return false;
    }
    const std::optional<QString> match = argumentValue(arguments, u"match");
    logDebug(logger,
        QStringLiteral("Checking ") + *urlText + QStringLiteral(" for ")
            + match.value_or(QStringLiteral("no match specified")));

    // Only web pages: the network stack would also read local files for other schemes.
    const QString scheme = url.scheme().toLower();
    if (!isAbsoluteUrl(url) || (scheme != u"http" && scheme != u"https")) {
        logDebug(logger, QStringLiteral("Caught error checking url unsupported URL"));
        co_return false;
    }

    HttpRequest request = HttpRequest::get(url);
    // No proxy's cache may answer: the network as seen from here counts.
    request.bypassCaches();
    // The probe sends no credentials, so every web redirect is followed, https to http included
    // (intranet and captive pages do that); the transfer allows only http and https targets.
    request.redirects = HttpRedirects::anyWeb;

    HttpTransfer transfer(session, std::move(request),
        HttpTransferLimits { idleTimeout, totalTimeout, kWebContentMaxBodySize });
    token.onCancelled(&transfer, [&transfer] { transfer.cancel(); });
    const HttpTransferResult response = co_await transfer.result();

    if (response.failure) {
        logDebug(logger, QStringLiteral("Caught error checking url ") + response.failure->description);
        co_return false;
    }

    // The text matters only to a pattern; without one, any page in any encoding will do.
    const std::optional<QString> text = match ? decodeUtf8Strictly(response.body) : std::nullopt;
    if (!response.statusCode || (match && !text)) {
        logDebug(logger, describe(response));
        co_return false;
    }

    if (*response.statusCode >= 300) {
        logDebug(logger,
            QStringLiteral("HTTP response from ") + *urlText + QStringLiteral(" was ")
                + QString::number(*response.statusCode));
        co_return false;
    }
    if (!match) {
        logDebug(logger, QStringLiteral("URL fetch succeeded for ") + *urlText);
        co_return true;
    }

    const Pattern pattern(*match);
    if (!pattern.isValid()) {
        logDebug(logger, QStringLiteral("Caught error checking url ") + pattern.errorDescription());
        co_return false;
    }
    const PatternSearchResult search = co_await pattern.search(*text, *patternPool,
        std::chrono::floor<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()), token);
    co_return logSearchOutcome(search, logger, QStringLiteral("Caught error checking url "));
}

} // namespace ondrel
