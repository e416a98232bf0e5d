// SPDX-License-Identifier: MIT
#include "platform/OndrelClientCore.h"

#include <QDeadlineTimer>

#include <algorithm>

#include "os/net/HttpRedirect.h"
#include "os/net/HttpTransfer.h"
#include "platform/OndrelClientError.h"
#include "platform/TransportError.h"
#include "wire/AbsoluteUrl.h"
#include "wire/JsonDecodeError.h"

namespace ondrel {

namespace {

QString encodeQuery(const QueryItems &items)
{
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(query);
}

HttpResponse responseOf(const HttpTransferResult &result)
{
    return HttpResponse { *result.statusCode, result.headers, result.url };
}

QCoro::Task<HttpTransferResult> exchange(
    HttpSession *session, QUrl url, QByteArray body, HeaderFields headers, HttpTransferLimits limits)
{
    HttpRequest request;
    request.url = std::move(url);
    request.verb = QByteArrayLiteral("POST");
    request.body = std::move(body);
    // The registration key and the signature must never reach another host.
    request.redirects = HttpRedirects::sameOrigin;
    for (const auto &[name, value] : headers)
        request.setHeader(name.toUtf8(), value.toUtf8());
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));

    HttpTransfer transfer(*session, std::move(request), limits);
    co_return co_await transfer.result();
}

// Where a 307 or 308 answer sends the call, when that is the same origin.
std::optional<QUrl> sameOriginRedirect(const HttpTransferResult &result, const QUrl &from)
{
    if (result.statusCode != 307 && result.statusCode != 308)
        return std::nullopt;
    const auto location = std::find_if(result.headers.cbegin(), result.headers.cend(),
        [](const auto &header) { return header.first.compare("Location", Qt::CaseInsensitive) == 0; });
    if (location == result.headers.cend())
        return std::nullopt;
    const QUrl target = from.resolved(QUrl::fromEncoded(location->second, QUrl::StrictMode));
    if (!isAbsoluteUrl(target) || !HttpRedirect::isSameOrigin(target, from))
        return std::nullopt;
    return target;
}

std::optional<QByteArray> sortAnswer(const HttpTransferResult &result)
{
    if (result.failure) {
        // The transfer refuses such a request before sending it.
        if (result.unsafeHeader)
            throw OndrelClientError::headerError(QString::fromUtf8(*result.unsafeHeader));
        throw TransportError(result.failure->code, result.failure->description);
    }
    if (result.statusCode && *result.statusCode >= 300) {
        if (result.body.isEmpty())
            throw OndrelClientError::httpError(responseOf(result));
        std::optional<ServerError> serverError;
        try {
            serverError = ServerError::fromJsonBytes(result.body);
        } catch (const JsonDecodeError &) {
            // Not the platform's error body (an HTML page from a proxy, say).
        }
        if (serverError)
            throw OndrelClientError::serverError(*serverError);
        throw OndrelClientError::httpError(responseOf(result));
    }
    if (result.body.isEmpty())
        return std::nullopt;
    return result.body;
}

QCoro::Task<std::optional<QByteArray>> send(HttpSession *session, QUrl url, QByteArray body,
    HeaderFields headers, std::chrono::milliseconds timeout, std::chrono::milliseconds totalTimeout)
{
    const QDeadlineTimer deadline(totalTimeout, Qt::PreciseTimer);
    // A 307 or 308 comes back from the transfer, which never sends a body twice; the server
    // asks for the call at the new place, so it is made anew there (not a retry: the first was
    // answered).
    for (int redirects = 0;; ++redirects) {
        const HttpTransferLimits limits { timeout,
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
            kPlatformMaxAnswerSize };
        const HttpTransferResult result = co_await exchange(session, url, body, headers, limits);
        const std::optional<QUrl> next = result.failure ? std::nullopt : sameOriginRedirect(result, url);
        if (!next)
            co_return sortAnswer(result);
        if (redirects == kPlatformMaxRedirects)
            throw TransportError(HttpError::tooManyRedirects, QStringLiteral("too many redirects"));
        url = *next;
    }
}

} // namespace

OndrelClientCore::OndrelClientCore(HttpSession &session, QUrl baseURL, std::chrono::milliseconds timeout,
    std::chrono::milliseconds totalTimeout)
    : m_session(&session)
    , m_baseURL(std::move(baseURL))
    , m_timeout(timeout)
    , m_totalTimeout(totalTimeout)
{ }

QUrl OndrelClientCore::callUrl(const QString &path, const QueryItems &queryItems) const
{
    if (!isAbsoluteUrl(m_baseURL))
        throw OndrelClientError::urlError();
    QUrl url = m_baseURL;
    // Both halves in encoded form, so that an escaped "/" in the base path stays escaped.
    const QString encodedPath = m_baseURL.path(QUrl::FullyEncoded)
        + QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/!$&'()*+,;=:@")));
    url.setPath(encodedPath, QUrl::StrictMode);
    url.setQuery(queryItems.isEmpty() ? QString() : encodeQuery(queryItems), QUrl::StrictMode);
    if (!isAbsoluteUrl(url))
        throw OndrelClientError::urlError();
    return url;
}

QCoro::Task<std::optional<QByteArray>> OndrelClientCore::post(
    QString path, QByteArray body, HeaderFields headers, QueryItems queryItems) const
{
    // Everything taken from the client is read before the first suspension.
    const QUrl url = callUrl(path, queryItems);
    co_return co_await send(m_session, url, std::move(body), std::move(headers), m_timeout, m_totalTimeout);
}

bool OndrelClientCore::isSafeHeaderValue(QStringView value)
{
    return HttpTransfer::isSafeHeaderValue(value);
}

} // namespace ondrel
