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

Q_SIGNALS:
    void finished();

private:
    void onReadyRead();
    void onProgress();
    void onRedirected(const QUrl &target);
    void onFinished();
    void stop(HttpTransferFailure failure);
    static bool isTransportError(QNetworkReply::NetworkError code);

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
