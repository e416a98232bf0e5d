// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "os/net/HttpError.h"
#include "os/net/HttpRequest.h"

namespace ondrel {

class CurlExchange;
class HttpSession;

/// Bounds of one HTTP exchange, redirects included.
struct HttpTransferLimits
{
    /// Longest time without any progress (connecting, sending or receiving).
    std::chrono::milliseconds idleTimeout { 60'000 };
    /// Longest time for the whole exchange; none: only the idle time-out applies.
    std::optional<std::chrono::milliseconds> totalTimeout;
    /// Largest decoded body accepted; a larger one ends the exchange. None: no cap.
    std::optional<qint64> maxBodySize;
};

/// Why an exchange produced no usable HTTP answer.
struct HttpTransferFailure
{
    HttpError code = HttpError::other;
    QString description;

    bool timedOut() const { return code == HttpError::timedOut; }
    bool cancelled() const { return code == HttpError::cancelled; }
    bool tooLarge() const { return code == HttpError::tooLarge; }
};

/// The outcome of one exchange: an HTTP answer, or a failure (look at `failure` first).
struct HttpTransferResult
{
    QUrl url; // the final URL, after redirects
    std::optional<int> statusCode; // none when no HTTP answer arrived
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<HttpTransferFailure> failure;
    /// With a failure: the header whose value holds a control character; nothing was sent.
    std::optional<QByteArray> unsafeHeader;
};

/**
 * One HTTP exchange on an HttpSession, with its bounds enforced where the bytes arrive: an
 * idle and a total time-out, a cap on the decoded body (a compressed bomb ends at the cap),
 * a bound on the answer's header. An answer with an HTTP status is an answer whatever its
 * status; a failure says why there is none (HttpError).
 *
 * Redirects follow the request's policy (HttpRedirects), under one set of bounds for the
 * whole chain. A request's body goes out at most once: never again on another connection,
 * and a 307 or 308 answer to it comes back as it is, for the caller to act on. When the
 * connection ends before the answer, the exchange fails ("connection lost after sending; not
 * sent again").
 *
 * A request with a control character in a header value is never sent: it fails at once
 * (the result's unsafeHeader names it, the description never holds the value). A body that
 * cannot be decoded (corrupt gzip or deflate) is a failure, not an answer with a cut body.
 * TLS is verified against the session's trusted certificates, the host name included.
 *
 * Ending the exchange early (cancel(), a bound, the destructor) closes its connection at once.
 */
class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    /// Sends from the event loop; the time-outs start now.
    HttpTransfer(HttpSession &session, HttpRequest request, HttpTransferLimits limits);
    ~HttpTransfer() override;

    /// Ends the exchange with a "cancelled" failure (no effect once it ended).
    void cancel();

    /// Waits for the end of the exchange. Await from one place only.
    QCoro::Task<HttpTransferResult> result();

    /// Whether a header value is free of control characters (C0, DEL, C1): a line break
    /// there would end the header field, or the request, early.
    static bool isSafeHeaderValue(QStringView value);

Q_SIGNALS:
    /// Emitted once, as the last thing the transfer does: a receiver may destroy it.
    void finished();

private:
    void startHop();
    void onHopDone(int curlCode);
    void checkIdle();
    void fail(HttpError code, QString description);
    void finish(HttpTransferResult result);
    static std::optional<QByteArray> unsafeHeader(const HttpRequest &request);

    HttpSession &m_session;
    HttpRequest m_request; // the current hop's
    HttpTransferLimits m_limits;
    QTimer m_idleTimer;
    QTimer m_totalTimer;
    std::unique_ptr<CurlExchange> m_hop;
    int m_redirects = 0;
    std::optional<HttpTransferResult> m_result;
};

/// How many redirects one exchange follows before it fails.
inline constexpr int kHttpMaxRedirects = 50;

} // namespace ondrel
