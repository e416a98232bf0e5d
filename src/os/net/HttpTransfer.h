// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace ondrel {

/// What Qt's network thread may hold of an answer before the event loop has read it. Without a
/// limit it reads the socket as fast as the peer sends and queues it all for the loop, so a fast
/// endless answer grows by gigabytes before the size cap is ever looked at.
inline constexpr qint64 kHttpReplyReadBufferSize = 64 * 1024;

/// Bounds of one HTTP exchange.
struct HttpTransferLimits
{
    /// Longest time without any progress (connecting, sending or receiving).
    std::chrono::milliseconds idleTimeout { 60'000 };
    /// Longest time for the whole exchange; none: only the idle time-out applies.
    std::optional<std::chrono::milliseconds> totalTimeout;
    /// Largest body accepted; a larger one ends the exchange. None: no cap.
    std::optional<qint64> maxBodySize;
};

/// Why an exchange produced no usable HTTP answer.
struct HttpTransferFailure
{
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString description;
    bool timedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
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
 * One HTTP exchange over a QNetworkReply of the shared QNetworkAccessManager, with the
 * bounds Qt leaves to its caller: an idle and a total time-out and a cap on the answer's
 * size. Qt flags 4xx/5xx answers as reply errors and reports every abort as "operation
 * cancelled"; this sorts that out once: an answer with an HTTP status is an answer whatever
 * its status, and a failure says whether it timed out, was cancelled or was too large.
 *
 * A request with a body goes out at most once: when the connection closes before the answer,
 * the exchange fails ("connection lost after sending; not sent again") instead of sending it
 * again, and a 307 or 308 answer comes back as it is, for the caller to act on.
 *
 * A request with QNetworkRequest::UserVerifiedRedirectPolicy follows every redirect to an
 * http or https URL, https to http included; any other target ends the exchange.
 *
 * A request with a control character in a header value is never sent: it fails at once
 * (the result's unsafeHeader names it, the description never holds the value). An answer that Qt
 * could not decode (a corrupt compressed body) is a failure, not an answer with a cut body;
 * a compressed answer is decoded up to the size cap.
 *
 * The reply is owned by the transfer and aborted when the transfer is destroyed early.
 */
class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    /// Sends at once; the time-outs start now.
    HttpTransfer(QNetworkAccessManager &network, const QNetworkRequest &request, const QByteArray &verb,
        const QByteArray &body, HttpTransferLimits limits);
    ~HttpTransfer() override;

    /// Ends the exchange with a "cancelled" failure (no effect once it ended).
    void cancel();

    /// Waits for the end of the exchange. Await from one place only.
    QCoro::Task<HttpTransferResult> result();

    /// Whether a header value is free of control characters (C0, DEL, C1). Qt sends values as
    /// they are, and a line break there would end the header field, or the request, early.
    static bool isSafeHeaderValue(QStringView value);

Q_SIGNALS:
    void finished();

private:
    void onReadyRead();
    void onProgress();
    void onRedirected(const QUrl &target);
    void onFinished();
    void stop(HttpTransferFailure failure);
    void refuse(const QUrl &url, const QByteArray &header);
    static std::optional<QByteArray> unsafeHeader(const QNetworkRequest &request);
    static bool isTransportError(QNetworkReply::NetworkError code, std::optional<int> status);

    QPointer<QNetworkReply> m_reply;
    HttpTransferLimits m_limits;
    QTimer m_idleTimer;
    QTimer m_totalTimer;
    QByteArray m_body;
    std::optional<HttpTransferFailure> m_stopReason;
    std::optional<HttpTransferResult> m_result;
    bool m_followWebRedirects = false;
};

} // namespace ondrel
