// SPDX-License-Identifier: MIT
#include "agent/PublicIPClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

#include "BuildInfo.h"
#include "agent/IPResponse.h"
#include "agent/PublicIPError.h"
#include "async/Wakeup.h"
#include "wire/JsonDecodeError.h"

namespace ondrel {

namespace {

QCoro::Task<std::optional<QString>> fetchFrom(QUrl url, std::chrono::milliseconds timeout)
{
    // A manager per fetch: nothing (cookies, cache, credentials) outlives this one request.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await reply.get();
    // Leave the reply's finished signal before the reply and manager are destroyed.
    co_await ResumeFromEventLoop {};

    // The status decides, not the reply's error flag: a 404 is an answer, not a failure.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool timedOut
        = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
    if (!status.isValid()) {
        if (error == QNetworkReply::NoError)
            co_return std::nullopt; // an answer, but not an HTTP one
        throw PublicIPError(
            timedOut ? PublicIPError::Case::timedOut : PublicIPError::Case::transport, reply->errorString());
    }
    if (status.toInt() != 200)
        co_return std::nullopt;
    // A 200 whose body was cut off is a transport failure, not a bad body.
    if (error != QNetworkReply::NoError)
        throw PublicIPError(
            timedOut ? PublicIPError::Case::timedOut : PublicIPError::Case::transport, reply->errorString());

    const IPResponse response = IPResponse::fromJsonBytes(reply->readAll());
    // Anything but an IPv4 address would make every external-address check fail.
    if (!PublicIPClient::isDottedQuad(response.ip))
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, QStringLiteral("ip"),
            QStringLiteral("not an IPv4 address in dotted-quad form"));
    co_return response.ip;
}

} // namespace

QUrl PublicIPClient::defaultLookupUrl()
{
    return QUrl(QString::fromUtf8(BuildInfo::publicIPLookupUrl));
}

PublicIPClient::PublicIPClient(QUrl ipApi, std::chrono::milliseconds timeout)
    : m_ipApi(std::move(ipApi))
    , m_timeout(timeout)
{ }

QCoro::Task<std::optional<QString>> PublicIPClient::fetch() const
{
    return fetchFrom(m_ipApi, m_timeout);
}

bool PublicIPClient::isDottedQuad(const QString &text)
{
    // Anchored whole: "$" alone would let a trailing newline through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))")));
    return pattern.match(text).hasMatch();
}

} // namespace ondrel
