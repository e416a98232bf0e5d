// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace ondrel {

class HttpSession;

/// Extra header fields of a call, in order; a later field replaces an earlier one of that name.
using HeaderFields = QList<std::pair<QString, QString>>;
/// Query items of a call, in order.
using QueryItems = QList<std::pair<QString, QString>>;

/// How long a platform call may go without progress.
inline constexpr std::chrono::milliseconds kPlatformRequestTimeout { 60'000 };
/// How long a whole platform call may take, redirects included: an answer that trickles
/// in a byte at a time must not hold the agent's rounds for ever.
inline constexpr std::chrono::milliseconds kPlatformCallTotalTimeout { 120'000 };
/// The largest platform answer accepted; real ones hold a few hundred bytes.
inline constexpr qint64 kPlatformMaxAnswerSize = 1024 * 1024;
/// How many same-origin 307/308 answers one call follows before it gives up.
inline constexpr int kPlatformMaxRedirects = 5;

/**
 * The HTTP side of OndrelClient: builds the call's URL and request, sends it, and sorts the
 * answer. The one place that holds the platform's HTTP policy (time-out, redirects, status
 * mapping). Never writes a log line; never sends a header to another origin.
 */
class OndrelClientCore
{
public:
    /// `session` is shared and must outlive every call; nothing is done here. `timeout` bounds
    /// the time without progress, `totalTimeout` the whole call.
    OndrelClientCore(HttpSession &session, QUrl baseURL,
        std::chrono::milliseconds timeout = kPlatformRequestTimeout,
        std::chrono::milliseconds totalTimeout = kPlatformCallTotalTimeout);

    HttpSession &session() const { return *m_session; }
    const QUrl &baseURL() const { return m_baseURL; }

    /**
     * POSTs `body` as JSON. Returns the answer's body, none when it is empty.
     * Throws OndrelClientError (urlError or headerError before sending; serverError or
     * httpError for an HTTP status of 300 or above) or TransportError (no HTTP answer; also an
     * answer larger than kPlatformMaxAnswerSize, or a call longer than the total time-out).
     * Each request goes out at most once: a connection lost after sending is a TransportError,
     * never a second copy. A same-origin 307 or 308 is posted anew at its new place.
     * The client may be destroyed while the call runs; the session may not.
     */
    QCoro::Task<std::optional<QByteArray>> post(
        QString path, QByteArray body, HeaderFields headers, QueryItems queryItems) const;

    /// Whether a header value is free of control characters (C0, DEL, C1): a line break there
    /// would end the header field, or the request, early.
    static bool isSafeHeaderValue(QStringView value);

    /// The URL a call goes to: the base URL's path followed by `path`, the query replaced
    /// by `queryItems`. Throws OndrelClientError::urlError.
    QUrl callUrl(const QString &path, const QueryItems &queryItems) const;

private:
    HttpSession *m_session;
    QUrl m_baseURL;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_totalTimeout;
};

} // namespace ondrel
