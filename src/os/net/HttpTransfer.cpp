// SPDX-License-Identifier: MIT
#include "os/net/HttpTransfer.h"

#include <QCoro/QCoroSignal>

#include <algorithm>

#include "os/net/CurlExchange.h"
#include "os/net/HttpRedirect.h"
#include "os/net/HttpSession.h"

namespace ondrel {

namespace {

QByteArray headerValue(const QList<std::pair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    // Field names are compared case-insensitively. The first match wins, and an empty array is
    // returned when there is none.
    const auto field = std::find_if(headers.cbegin(), headers.cend(),
        [name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    return field == headers.cend() ? QByteArray() : field->second;
}

} // namespace

HttpTransfer::HttpTransfer(HttpSession &session, HttpRequest request, HttpTransferLimits limits)
    : m_session(session)
    , m_request(std::move(request))
    , m_limits(limits)
{
    // Coarse timers may fire up to 5 % early; a time-out must never cut an exchange short.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpTransfer::checkIdle);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_totalTimer, &QTimer::timeout, this,
        [this] { fail(HttpError::timedOut, QStringLiteral("The request timed out.")); });

    // Header values are checked before any timer starts, so a refused request runs no timer and no
    // hop.
    if (const std::optional<QByteArray> header = unsafeHeader(m_request)) {
        // Queued, so that whoever made the transfer can connect to finished() first.
        QMetaObject::invokeMethod(
            this,
            [this, name = *header] {
                HttpTransferResult refused;
                refused.url = m_request.url;
                refused.failure = HttpTransferFailure { HttpError::unsafeHeader,
                    QStringLiteral("The value of the header %1 holds a control character")
                        .arg(QString::fromUtf8(name)) };
                refused.unsafeHeader = name;
                finish(std::move(refused));
            },
            Qt::QueuedConnection);
        return;
    }
    // The idle timer is armed with the full idle time-out; checkIdle re-arms it for whatever time
    // remains.
    m_idleTimer.start(m_limits.idleTimeout);
    if (m_limits.totalTimeout)
        m_totalTimer.start(*m_limits.totalTimeout);
    startHop();
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::startHop()
{
    // Each hop's connect time-out is the idle time-out.
    m_hop = std::make_unique<CurlExchange>(m_session.multi(), m_session.options(), m_request,
        CurlExchange::Limits { m_limits.idleTimeout, m_limits.maxBodySize },
        [this](CURLcode code) { onHopDone(code); });
    if (!m_hop->start()) {
        // The failure is queued, just like the refusal above, so finished() is never emitted from
        // inside the constructor.
        QMetaObject::invokeMethod(
            this, [this] { fail(HttpError::other, QStringLiteral("The exchange could not be started")); },
            Qt::QueuedConnection);
    }
}

void HttpTransfer::cancel()
{
    // Goes through fail(), so a transfer that already ended ignores it.
    fail(HttpError::cancelled, QStringLiteral("cancelled"));
}

QCoro::Task<HttpTransferResult> HttpTransfer::result()
{
    // When the transfer has already ended, the stored result is returned without waiting.
    if (!m_result)
        co_await qCoro(this, &HttpTransfer::finished);
    co_return *m_result;
}

void HttpTransfer::checkIdle()
{
    if (!m_hop || m_result)
        return;
    // Example: with a 60000 ms idle time-out and the last progress 45200.4 ms ago, quiet rounds up
    // to 45201 and the timer is re-armed for 14799 ms.
    const auto quiet
        = std::chrono::ceil<std::chrono::milliseconds>(CurlExchange::Clock::now() - m_hop->lastProgress());
    if (quiet >= m_limits.idleTimeout)
        fail(HttpError::timedOut, QStringLiteral("The request timed out."));
    else
        m_idleTimer.start(m_limits.idleTimeout - quiet);
}

void HttpTransfer::onHopDone(int curlCode)
{
    const auto code = CURLcode(curlCode);
    HttpTransferResult result;
    result.url = m_request.url;
    // Status and headers are taken even when the hop failed, so a failure can still carry what had
    // already arrived.
    result.statusCode = m_hop->status();
    result.headers = m_hop->headers();
    if (code != CURLE_OK) {
        const auto [error, description] = m_hop->failure(code);
        result.failure = HttpTransferFailure { error, description };
        finish(std::move(result));
        return;
    }
    if (!result.statusCode) {
        fail(HttpError::badAnswer, QStringLiteral("not an HTTP answer"));
        return;
    }
    const HttpRedirect redirect
        = HttpRedirect::decide(m_request, *result.statusCode, headerValue(result.headers, "Location"));
    switch (redirect.step) {
    case HttpRedirect::Step::follow:
        // m_redirects counts redirects already followed. With 50 followed, the next one fails, so
        // a transfer makes at most 51 hops.
        if (m_redirects == kHttpMaxRedirects) {
            fail(HttpError::tooManyRedirects, QStringLiteral("too many redirects"));
            return;
        }
        ++m_redirects;
        // m_request now holds the next hop's request, so a result's url is the URL that was last
        // requested.
        m_request = redirect.next;
        startHop();
        return;
    case HttpRedirect::Step::refuse:
        fail(HttpError::unsupportedUrl, QStringLiteral("unsupported URL"));
        return;
    case HttpRedirect::Step::answer:
        break;
    }
    // The body is taken out of the hop only when the 3xx or other status is the final answer.
    result.body = m_hop->takeBody();
    finish(std::move(result));
}

void HttpTransfer::fail(HttpError code, QString description)
{
    // The first outcome wins. A time-out or cancel() arriving after the end is ignored.
    if (m_result)
        return;
    HttpTransferResult result;
    result.url = m_request.url;
    if (m_hop) {
        result.statusCode = m_hop->status();
        result.headers = m_hop->headers();
    }
    result.failure = HttpTransferFailure { code, std::move(description) };
    finish(std::move(result));
}

void HttpTransfer::finish(HttpTransferResult result)
{
    // Both timers are stopped so that neither can fire after the result is set.
    m_idleTimer.stop();
    m_totalTimer.stop();
    m_hop.reset(); // closes the connection now, whatever the peer still sends
    m_result = std::move(result);
    // Emitted last, since a receiver may delete this transfer.
    Q_EMIT finished();
}

std::optional<QByteArray> HttpTransfer::unsafeHeader(const HttpRequest &request)
{
    // Only header values are checked, not names. The name of the first offending field is
    // returned.
    for (const auto &[name, value] : request.headers) {
        // Bytes that are not UTF-8 are read as Latin-1, where 0x80-0x9f are controls as well.
        if (!isSafeHeaderValue(value.isValidUtf8() ? QString::fromUtf8(value) : QString::fromLatin1(value)))
            return name;
    }
    return std::nullopt;
}

bool HttpTransfer::isSafeHeaderValue(QStringView value)
{
    // QChar::Other_Control covers C0 (0x00-0x1f), DEL and C1 (0x80-0x9f).
    return std::none_of(
        value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace ondrel
