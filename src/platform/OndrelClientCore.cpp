// SPDX-License-Identifier: MIT
#include "platform/OndrelClientCore.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "os/HttpTransfer.h"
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

QCoro::Task<std::optional<QByteArray>> send(QNetworkAccessManager *session, QUrl url, QByteArray body,
    HeaderFields headers, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    // The registration key and the signature must never reach another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    HttpTransfer transfer(*session, request, QByteArrayLiteral("POST"), body,
        HttpTransferLimits { timeout, std::nullopt, std::nullopt });
    const HttpTransferResult result = co_await transfer.result();

    if (result.failure) {
        throw TransportError(result.failure->code, result.failure->description, result.failure->timedOut,
            result.failure->cancelled);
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
        co_return std::nullopt;
    co_return result.body;
}

} // namespace

OndrelClientCore::OndrelClientCore(
    QNetworkAccessManager &session, QUrl baseURL, std::chrono::milliseconds timeout)
    : m_session(&session)
    , m_baseURL(std::move(baseURL))
    , m_timeout(timeout)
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
    co_return co_await send(m_session, url, std::move(body), std::move(headers), m_timeout);
}

} // namespace ondrel
