// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <concepts>
#include <optional>

#include "platform/OndrelClientCore.h"
#include "platform/OndrelClientError.h"
#include "platform/TransportError.h"

namespace ondrel {

/// A reply type of the platform: decoded from the answer's body, throwing JsonDecodeError.
template<typename T>
concept PlatformResponse = requires(const QByteArray &body)
{
    {
        T::fromJsonBytes(body)
        } -> std::convertible_to<T>;
};

/**
 * The platform API client for one pair of wire types. Request is the body type of the
 * signed client built on this one; Response is what a call's answer decodes to.
 */
template<typename Request, PlatformResponse Response> class OndrelClient
{
public:
    OndrelClient(HttpSession &session, QUrl baseURL,
        std::chrono::milliseconds timeout = kPlatformRequestTimeout,
        std::chrono::milliseconds totalTimeout = kPlatformCallTotalTimeout)
        : m_core(session, std::move(baseURL), timeout, totalTimeout)
    { }

    HttpSession &session() const { return m_core.session(); }
    const QUrl &baseURL() const { return m_core.baseURL(); }

    /**
     * POSTs `body` (JSON) to the base URL's path followed by `path`. Returns the decoded
     * answer, none for an empty body. Throws OndrelClientError, TransportError, or the
     * decoder's JsonDecodeError for an answer below 300 that is not a Response.
     */
    QCoro::Task<std::optional<Response>> post(
        QString path, QByteArray body, HeaderFields headers, QueryItems queryItems) const
    {
        const std::optional<QByteArray> answer = co_await m_core.post(
            std::move(path), std::move(body), std::move(headers), std::move(queryItems));
        if (!answer)
            co_return std::nullopt;
        co_return Response::fromJsonBytes(*answer);
    }

private:
    OndrelClientCore m_core;
};

} // namespace ondrel
