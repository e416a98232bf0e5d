// SPDX-License-Identifier: MIT
#include "os/net/CurlExchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/net/HttpSession.h"
#include "os/process/SystemError.h"

namespace ondrel {

namespace {

/// What a client sent before, for servers that turn away a request that names no client.
constexpr char kUserAgent[] = "Mozilla/5.0";

bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// Without the blanks around it, as a header value is read.
QByteArray trimmedValue(QByteArrayView value)
{
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value = value.sliced(1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    return value.toByteArray();
}

bool isLostConnection(CURLcode code)
{
    return code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR
        || code == CURLE_PARTIAL_FILE;
}

} // namespace

CurlExchange::CurlExchange(
    CurlMulti &multi, const HttpSessionOptions &options, const HttpRequest &request, Limits limits, Done done)
    : m_multi(&multi)
    , m_done(std::move(done))
    , m_easy(curl_easy_init())
    , m_url(request.url.toEncoded())
    , m_requestBody(request.hasBody() ? request.body : QByteArray())
    , m_hasBody(request.hasBody())
    , m_maxBodySize(limits.maxBodySize)
{
    if (m_easy)
        setRequest(options, request, limits);
}

CurlExchange::~CurlExchange()
{
    if (m_easy)
        m_multi->remove(m_easy.get());
}

void CurlExchange::setRequest(const HttpSessionOptions &options, const HttpRequest &request, Limits limits)
{
    CURL *easy = m_easy.get();
    curl_easy_setopt(easy, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error);
    // Signals are the process's own; the resolver runs on a thread of libcurl's.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // An ended exchange lets go of a look-up in progress instead of waiting for it.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    // A network change can move a name: every exchange looks it up afresh.
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // Every exchange on a connection of its own, closed at its end: a kept connection that the
    // server dropped meanwhile would make libcurl send the request a second time.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.trustedCertificates.isEmpty()) {
        curl_blob certificates { const_cast<char *>(options.trustedCertificates.constData()),
            size_t(options.trustedCertificates.size()), CURL_BLOB_COPY };
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &certificates);
    }
    if (options.proxy)
        curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy->constData());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

    curl_slist *list = nullptr;
    for (const auto &[name, value] : request.headers) {
        // "Name:" alone would take away a header of libcurl's; "Name;" sends it empty.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        list = curl_slist_append(list, line.constData());
    }
    // No "100 Continue" round: the body follows the header at once.
    list = curl_slist_append(list, "Expect:");
    m_headerList.reset(list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    if (request.hasBody()) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_requestBody.size()));
        // Read once and never rewound: libcurl cannot send the body a second time.
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlExchange::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &CurlExchange::onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        if (request.verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
}

bool CurlExchange::start()
{
    m_lastProgress = Clock::now();
    return m_easy && m_multi->add(m_easy.get(), this);
}

size_t CurlExchange::onWrite(char *data, size_t size, size_t count, void *self)
{
    auto *exchange = static_cast<CurlExchange *>(self);
    const size_t bytes = size * count;
    const auto length = qint64(bytes);
    exchange->m_lastProgress = Clock::now();
    // Counted on the decoded body as it arrives: a compressed bomb ends at the cap.
    if (exchange->m_maxBodySize && exchange->m_body.size() + length > *exchange->m_maxBodySize) {
        exchange->m_bodyTooLarge = true;
        return 0;
    }
    exchange->m_body.append(data, length);
    return bytes;
}

size_t CurlExchange::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *exchange = static_cast<CurlExchange *>(self);
    const size_t bytes = size * count;
    const auto length = qint64(bytes);
    exchange->m_lastProgress = Clock::now();
    exchange->takeHeaderLine(QByteArrayView(data, length));
    exchange->m_headerBytes += length;
    if (exchange->m_headerBytes > kHttpMaxHeaderBytes) {
        exchange->m_headerTooLarge = true;
        return 0;
    }
    return bytes;
}

void CurlExchange::takeHeaderLine(QByteArrayView line)
{
    // Only the line break goes: a value is kept byte for byte, a stray control character
    // included, for the caller to judge.
    if (line.endsWith('\n'))
        line.chop(line.endsWith("\r\n") ? 2 : 1);
    // A status line starts an answer; a 1xx or a proxy's answer is followed by another.
    if (line.startsWith("HTTP/")) {
        m_headers.clear();
        m_headerEnded = false;
        return;
    }
    if (line.isEmpty()) {
        m_headerEnded = true;
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !m_headers.isEmpty()) {
        m_headers.last().second += ' ' + trimmedValue(line); // a folded line continues the value
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        m_headers.append({ line.first(colon).toByteArray(), trimmedValue(line.sliced(colon + 1)) });
}

size_t CurlExchange::onRead(char *buffer, size_t size, size_t count, void *self)
{
    auto *exchange = static_cast<CurlExchange *>(self);
    const size_t room = size * count;
    const qint64 length = std::min(qint64(room), qint64(exchange->m_requestBody.size()) - exchange->m_sent);
    std::memcpy(buffer, exchange->m_requestBody.constData() + exchange->m_sent, size_t(length));
    exchange->m_sent += length;
    exchange->m_lastProgress = Clock::now();
    return size_t(length);
}

int CurlExchange::onSeek(void *, curl_off_t, int)
{
    return CURL_SEEKFUNC_CANTSEEK;
}

void CurlExchange::curlDone(CURLcode code)
{
    // The owner may destroy this exchange from inside: nothing here is touched afterwards.
    const Done done = m_done;
    done(code);
}

std::optional<int> CurlExchange::status() const
{
    long code = 0;
    if (!m_easy || curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0)
        return std::nullopt;
    return int(code);
}

std::pair<HttpError, QString> CurlExchange::failure(CURLcode code) const
{
    const QString text = QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(code)).trimmed();
    if (m_bodyTooLarge)
        return { HttpError::tooLarge,
            QStringLiteral("The response body is larger than %1 bytes").arg(*m_maxBodySize) };
    // libcurl ends a header line that passes kHttpMaxHeaderBytes as if memory ran out.
    if (m_headerTooLarge || (code == CURLE_OUT_OF_MEMORY && !m_headerEnded))
        return { HttpError::headerTooLarge,
            QStringLiteral("The response header is larger than %1 bytes").arg(kHttpMaxHeaderBytes) };
    if (code == CURLE_OPERATION_TIMEDOUT)
        return { HttpError::timedOut, QStringLiteral("The request timed out.") };
    if (isTlsFailure(code))
        return { HttpError::tls, text };
    if (code == CURLE_SEND_FAIL_REWIND || (isLostConnection(code) && m_hasBody && !status()))
        return { HttpError::notSentAgain, QStringLiteral("connection lost after sending; not sent again") };
    if (isLostConnection(code))
        return { HttpError::connectionLost, text };
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return { HttpError::unsupportedUrl, text };
    case CURLE_COULDNT_RESOLVE_HOST:
        return { HttpError::hostNotFound, text };
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return { HttpError::proxy, text };
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(m_easy.get(), CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            return { HttpError::connectionRefused, SystemError::describe(ECONNREFUSED) };
        return { HttpError::connectionFailed, text };
    }
    case CURLE_BAD_CONTENT_ENCODING:
        return { HttpError::badContent, text };
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return { HttpError::badAnswer, text };
    default:
        return { HttpError::other, text };
    }
}

} // namespace ondrel
