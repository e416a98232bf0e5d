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
    /// Longest time without progress.
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);
    /// Longest time for the whole lookup, so that a dripping endpoint cannot hold the refresh.
    static constexpr std::chrono::milliseconds defaultTotalTimeout = std::chrono::seconds(90);
    /// Largest answer accepted; the address needs a few dozen bytes.
    static constexpr qint64 maxBodySize = 64 * 1024;

    /// The endpoint of this build.
    static QUrl defaultLookupUrl();

    explicit PublicIPClient(QUrl ipApi = defaultLookupUrl(),
        std::chrono::milliseconds timeout = defaultTimeout,
        std::chrono::milliseconds totalTimeout = defaultTotalTimeout);

    QUrl ipApi() const { return m_ipApi; }

    /**
     * The address in dotted-quad form; none for any HTTP status other than 200 (the body is
     * not read then). Throws PublicIPError without an HTTP answer (also past the total
     * time-out or for a body above maxBodySize), JsonDecodeError when a
     * 200 body lacks a text "ip" or that text is not a dotted-quad IPv4 address.
     * The task does not use this object after it starts: the client may go at once.
     */
    QCoro::Task<std::optional<QString>> fetch() const;

    /// Four decimal parts 0-255 without leading zeros, nothing else.
    static bool isDottedQuad(const QString &text);

private:
    QUrl m_ipApi;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_totalTimeout;
};

} // namespace ondrel
