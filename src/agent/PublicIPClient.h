// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace ondrel {

/**
 * Asks the lookup endpoint for the public IPv4 address under which this computer is seen.
 * Every fetch uses a network session of its own that keeps no cookies, cache or credentials.
 */
class PublicIPClient
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);

    /// The endpoint of this build.
    static QUrl defaultLookupUrl();

    explicit PublicIPClient(
        QUrl ipApi = defaultLookupUrl(), std::chrono::milliseconds timeout = defaultTimeout);

    QUrl ipApi() const { return m_ipApi; }

    /**
     * The address in dotted-quad form; none for any HTTP status other than 200 (the body is
     * not read then). Throws PublicIPError without an HTTP answer, JsonDecodeError when a
     * 200 body lacks a text "ip" or that text is not a dotted-quad IPv4 address.
     * The task does not use this object after it starts: the client may go at once.
     */
    QCoro::Task<std::optional<QString>> fetch() const;

    /// Four decimal parts 0-255 without leading zeros, nothing else.
    static bool isDottedQuad(const QString &text);

private:
    QUrl m_ipApi;
    std::chrono::milliseconds m_timeout;
};

} // namespace ondrel
