// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

#include "async/Clock.h"
#include "platform/OndrelClient.h"
#include "platform/Signing.h"
#include "wire/StrictJson.h"

namespace ondrel {

class HttpSession;

/// Seconds since 1970 for the signing header, truncated toward zero.
inline qint64 signingTimestamp(const QDateTime &moment)
{
    return moment.toMSecsSinceEpoch() / 1000;
}

/**
 * A platform call signed with the agent secret: query items "projectId" then
 * "instanceId", a timestamp header, and a hash header over the body bytes exactly as
 * sent followed by the timestamp. Built for one call.
 */
template<typename Request, PlatformResponse Response>
class OndrelAuthenticatedClient : public OndrelClient<Request, Response>
{
public:
    static constexpr QLatin1String ONDREL_TIMESTAMP_HEADER { "x-ondrel-agent-timestamp" };
    static constexpr QLatin1String ONDREL_HASH_HEADER { "x-ondrel-agent-hash" };

    OndrelAuthenticatedClient(HttpSession &session, QUrl baseURL, QString secret,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>())
        : OndrelClient<Request, Response>(session, std::move(baseURL))
        , m_secret(std::move(secret))
        , m_clock(std::move(clock))
    { }

    QString secret() const { return m_secret; }
    void setSecret(QString secret) { m_secret = std::move(secret); }

    /// The answer as OndrelClient::post gives it; its failures pass through unchanged.
    QCoro::Task<std::optional<Response>> send(
        QString path, Request request, QString projectId, QString instanceId) const
    {
        // The time is taken before encoding; dates inside the body are the caller's.
        const qint64 timestamp = signingTimestamp(m_clock->now());
        QueryItems queryItems {
            { QStringLiteral("projectId"), std::move(projectId) },
            { QStringLiteral("instanceId"), std::move(instanceId) },
        };
        // Encoded once: the hash covers exactly these bytes, and these bytes are sent.
        const QByteArray body = StrictJson::encode(request.toJson());
        HeaderFields headers {
            { ONDREL_TIMESTAMP_HEADER, QString::number(timestamp) },
            { ONDREL_HASH_HEADER, signBody(m_secret, body, timestamp) },
        };
        co_return co_await this->post(std::move(path), body, std::move(headers), std::move(queryItems));
    }

    /// Lower-case hex HMAC-SHA256 of the body text followed by the decimal timestamp.
    static QString sign(const QString &secret, const QString &bodyText, qint64 timestamp)
    {
        return ondrel::sign(secret, bodyText, timestamp);
    }

private:
    QString m_secret;
    std::shared_ptr<Clock> m_clock;
};

} // namespace ondrel
