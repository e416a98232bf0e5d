// SPDX-License-Identifier: MIT
#include "agent/PublicIPClient.h"

#include <QRegularExpression>

#include "BuildInfo.h"
#include "agent/IPResponse.h"
#include "agent/PublicIPError.h"
#include "os/net/HttpSession.h"
#include "os/net/HttpTransfer.h"
#include "wire/JsonDecodeError.h"

namespace ondrel {

namespace {

QCoro::Task<std::optional<QString>> fetchFrom(
    QUrl url, std::chrono::milliseconds timeout, std::chrono::milliseconds totalTimeout)
{
    // A session per fetch: nothing (connections, look-ups) outlives this one request.
    HttpSession session;
    HttpTransfer transfer(session, HttpRequest::get(std::move(url)),
        HttpTransferLimits { timeout, totalTimeout, PublicIPClient::maxBodySize });
    const HttpTransferResult answer = co_await transfer.result();

    // A 200 whose body was cut off is a transport failure too, not a bad body.
    if (answer.failure) {
        throw PublicIPError(
            answer.failure->timedOut() ? PublicIPError::Case::timedOut : PublicIPError::Case::transport,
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
