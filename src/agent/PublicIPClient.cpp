// SPDX-License-Identifier: MIT
#include "agent/PublicIPClient.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

#include "BuildInfo.h"
#include "agent/IPResponse.h"
#include "agent/PublicIPError.h"
#include "os/net/HttpTransfer.h"
#include "os/net/RenewingNetworkAccess.h"
#include "wire/JsonDecodeError.h"

namespace ondrel {

namespace {

/// Deletes a QObject from the event loop: the exchange may end inside its own signal.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

QCoro::Task<std::optional<QString>> fetchFrom(
    QUrl url, std::chrono::milliseconds timeout, std::chrono::milliseconds totalTimeout)
{
    // A manager per fetch: nothing (cookies, cache, credentials) outlives this one request, and
    // one that was aborted is let go without the event loop waiting for its network thread.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new RenewingNetworkAccess);
    HttpTransfer transfer(*manager, QNetworkRequest(url), QByteArrayLiteral("GET"), {},
        HttpTransferLimits { timeout, totalTimeout, PublicIPClient::maxBodySize });
    const HttpTransferResult answer = co_await transfer.result();

    // A 200 whose body was cut off is a transport failure too, not a bad body.
    if (answer.failure) {
        throw PublicIPError(
            answer.failure->timedOut ? PublicIPError::Case::timedOut : PublicIPError::Case::transport,
            answer.failure->description);
    }
    // The status decides, not the reply's error flag: a 404 is an answer, not a failure.
    if (answer.statusCode != 200)
        co_return std::nullopt;

    const IPResponse response = IPResponse::fromJsonBytes(answer.body);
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

PublicIPClient::PublicIPClient(
    QUrl ipApi, std::chrono::milliseconds timeout, std::chrono::milliseconds totalTimeout)
    : m_ipApi(std::move(ipApi))
    , m_timeout(timeout)
    , m_totalTimeout(totalTimeout)
{ }

QCoro::Task<std::optional<QString>> PublicIPClient::fetch() const
{
    return fetchFrom(m_ipApi, m_timeout, m_totalTimeout);
}

bool PublicIPClient::isDottedQuad(const QString &text)
{
    // Anchored whole: "$" alone would let a trailing newline through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))")));
    return pattern.match(text).hasMatch();
}

} // namespace ondrel
