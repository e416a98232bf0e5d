// SPDX-License-Identifier: MIT
#include "os/net/HttpTransfer.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>

#include <algorithm>
#include <memory>

#include "os/net/SendOnceBody.h"

namespace ondrel {

namespace {

QNetworkReply *sendBodyOnce(
    QNetworkAccessManager &network, QNetworkRequest request, const QByteArray &verb, const QByteArray &body)
{
    // Unbuffered and of known length, so Qt keeps no copy of its own to send again.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto device = std::make_unique<SendOnceBody>(body);
    QNetworkReply *reply = verb == "POST" ? network.post(request, device.get())
                                          : network.sendCustomRequest(request, verb, device.get());
    device.release()->setParent(reply); // Qt reads it until the reply has finished
    return reply;
}

} // namespace

HttpTransfer::HttpTransfer(QNetworkAccessManager &network, const QNetworkRequest &request,
    const QByteArray &verb, const QByteArray &body, HttpTransferLimits limits)
    : m_limits(limits)
    , m_followWebRedirects(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
          == QNetworkRequest::UserVerifiedRedirectPolicy)
{
    // Coarse timers may fire up to 5 % early; a time-out must never cut an exchange short.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    m_idleTimer.setInterval(limits.idleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        stop({ QNetworkReply::TimeoutError, QStringLiteral("The request timed out."), true, false, false });
    });
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        stop({ QNetworkReply::TimeoutError, QStringLiteral("The request timed out."), true, false, false });
    });

    if (const std::optional<QByteArray> header = unsafeHeader(request)) {
        // Queued, so that whoever made the transfer can connect to finished() first.
        QMetaObject::invokeMethod(
            this, [this, url = request.url(), name = *header] { refuse(url, name); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest sent = request;
    // Qt refuses a highly compressed answer beyond this size as a possible bomb; up to the cap,
    // the cap decides.
    if (limits.maxBodySize)
        sent.setDecompressedSafetyCheckThreshold(*limits.maxBodySize);
    if (verb == "GET")
        m_reply = network.get(sent);
    else
        m_reply = sendBodyOnce(network, sent, verb, body);
    // A request without a body starts at once and takes the limit now; one with a body starts
    // from the event loop, and Qt passes the limit to its network thread only once it started.
    m_reply->setReadBufferSize(kHttpReplyReadBufferSize);
    QMetaObject::invokeMethod(
        m_reply, [reply = m_reply] { reply->setReadBufferSize(kHttpReplyReadBufferSize); },
        Qt::QueuedConnection);

    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpTransfer::onProgress);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &HttpTransfer::onProgress);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onProgress);
    connect(m_reply, &QNetworkReply::redirected, this, &HttpTransfer::onRedirected);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);

    m_idleTimer.start();
    if (limits.totalTimeout) {
        m_totalTimer.setInterval(*limits.totalTimeout);
        m_totalTimer.start();
    }
}

HttpTransfer::~HttpTransfer()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpTransfer::cancel()
{
    stop({ QNetworkReply::OperationCanceledError, QStringLiteral("cancelled"), false, true, false });
}

QCoro::Task<HttpTransferResult> HttpTransfer::result()
{
    if (!m_result)
        co_await qCoro(this, &HttpTransfer::finished);
    co_return *m_result;
}

void HttpTransfer::onReadyRead()
{
    if (!m_reply || m_stopReason)
        return;
    m_idleTimer.start();
    m_body += m_reply->readAll();
    if (m_limits.maxBodySize && m_body.size() > *m_limits.maxBodySize) {
        stop({ QNetworkReply::UnknownContentError,
            QStringLiteral("The response body is larger than %1 bytes").arg(*m_limits.maxBodySize), false,
            false, true });
    }
}

void HttpTransfer::onProgress()
{
    if (!m_stopReason && !m_result)
        m_idleTimer.start();
}

void HttpTransfer::onRedirected(const QUrl &target)
{
    onProgress();
    if (!m_followWebRedirects || m_stopReason || !m_reply)
        return;
    const QString scheme = target.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        Q_EMIT m_reply->redirectAllowed();
    else
        stop({ QNetworkReply::ProtocolUnknownError, QStringLiteral("unsupported URL"), false, false, false });
}

void HttpTransfer::stop(HttpTransferFailure failure)
{
    if (m_stopReason || m_result || !m_reply)
        return;
    m_stopReason = std::move(failure);
    // abort() finishes the reply at once; onFinished records the reason.
    m_reply->abort();
}

void HttpTransfer::refuse(const QUrl &url, const QByteArray &header)
{
    HttpTransferResult result;
    result.url = url;
    result.failure = HttpTransferFailure { QNetworkReply::ProtocolInvalidOperationError,
        QStringLiteral("The value of the header %1 holds a control character").arg(QString::fromUtf8(header)),
        false, false, false };
    result.unsafeHeader = header;
    m_result = std::move(result);
    Q_EMIT finished();
}

std::optional<QByteArray> HttpTransfer::unsafeHeader(const QNetworkRequest &request)
{
    // Known headers set through setHeader() are in the raw list as well.
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        // Bytes that are not UTF-8 are read as Latin-1, where 0x80-0x9f are controls as well.
        if (!isSafeHeaderValue(value.isValidUtf8() ? QString::fromUtf8(value) : QString::fromLatin1(value)))
            return name;
    }
    return std::nullopt;
}

bool HttpTransfer::isSafeHeaderValue(QStringView value)
{
    return std::none_of(
        value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

void HttpTransfer::onFinished()
{
    m_idleTimer.stop();
    m_totalTimer.stop();
    QNetworkReply *reply = m_reply;
    if (!reply || m_result)
        return;

    HttpTransferResult result;
    result.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.statusCode = status.toInt();
    result.headers = reply->rawHeaderPairs();

    if (!m_stopReason) {
        m_body += reply->readAll();
        if (m_limits.maxBodySize && m_body.size() > *m_limits.maxBodySize) {
            m_stopReason = HttpTransferFailure { QNetworkReply::UnknownContentError,
                QStringLiteral("The response body is larger than %1 bytes").arg(*m_limits.maxBodySize), false,
                false, true };
        }
    }

    const QNetworkReply::NetworkError error = reply->error();
    if (m_stopReason) {
        result.failure = m_stopReason;
    } else if (error == QNetworkReply::ContentReSendError && !result.statusCode) {
        // Qt would have sent the body again on a new connection; the server may have acted on it.
        result.failure = HttpTransferFailure { error,
            QStringLiteral("connection lost after sending; not sent again"), false, false, false };
    } else if (error != QNetworkReply::NoError
        && (!result.statusCode || isTransportError(error, result.statusCode))) {
        result.failure = HttpTransferFailure { error, reply->errorString(), false, false, false };
    } else {
        result.body = std::move(m_body);
    }
    m_body.clear();

    m_result = std::move(result);
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater(); // we are inside its finished() signal
    m_reply = nullptr;
    Q_EMIT finished();
}

bool HttpTransfer::isTransportError(QNetworkReply::NetworkError code, std::optional<int> status)
{
    // Qt also turns HTTP statuses into reply errors (content, server and protocol-operation
    // errors, and 407 as a proxy error); only these codes mean the exchange itself broke.
    // A redirect that the policy refuses leaves its own 3xx answer, which is an answer; so does a
    // 307 or 308 whose body may not be sent again (ContentReSendError with a status).
    switch (code) {
    case QNetworkReply::InsecureRedirectError:
        return false;
    case QNetworkReply::UnknownContentError:
        // Also what Qt makes of a 4xx status it has no code for; below 400 it means the body
        // could not be decoded (corrupt, or refused as a decompression bomb).
        return !status || *status < 400;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        return code > QNetworkReply::NoError && code <= QNetworkReply::UnknownNetworkError;
    }
}

} // namespace ondrel
