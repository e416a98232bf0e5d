// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "os/net/CurlMulti.h"
#include "os/net/HttpError.h"
#include "os/net/HttpRequest.h"

namespace ondrel {

struct HttpSessionOptions;

/// What a response may hold of header lines in all, 1xx and proxy answers included; libcurl
/// ends a single line at the same size.
inline constexpr qint64 kHttpMaxHeaderBytes = 100 * 1024;

/**
 * One request and its answer on one libcurl easy handle of a CurlMulti: the request sent as
 * given (its body read once, never rewound, on a connection of its own), the answer's body
 * decoded (gzip, deflate) and kept up to a cap that the write callback enforces as the bytes
 * arrive. Follows no redirect. Destroying it ends the exchange at once.
 */
class CurlExchange final : public CurlMultiClient
{
public:
    using Clock = std::chrono::steady_clock;
    using Done = std::function<void(CURLcode)>;

    struct Limits
    {
        std::chrono::milliseconds connectTimeout;
        std::optional<qint64> maxBodySize;
    };

    /// Prepares the exchange; start() sends it. `done` is called once, with the handle removed.
    CurlExchange(CurlMulti &multi, const HttpSessionOptions &options, const HttpRequest &request,
        Limits limits, Done done);
    ~CurlExchange();
    CurlExchange(const CurlExchange &) = delete;
    CurlExchange &operator=(const CurlExchange &) = delete;

    /// False when libcurl refused the handle (out of memory).
    bool start();

    /// When bytes last moved either way (or the exchange started).
    Clock::time_point lastProgress() const { return m_lastProgress; }

    /// The answer's status; none when no status line arrived.
    std::optional<int> status() const;
    /// The final answer's header fields, in order (1xx and proxy answers left out).
    QList<std::pair<QByteArray, QByteArray>> headers() const { return m_headers; }
    QByteArray takeBody() { return std::exchange(m_body, {}); }

    /// Why `code` left no usable answer, with a description that never holds a header value.
    std::pair<HttpError, QString> failure(CURLcode code) const;

private:
    static size_t onWrite(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *buffer, size_t size, size_t count, void *self);
    static int onSeek(void *self, curl_off_t offset, int origin);
    void takeHeaderLine(QByteArrayView line);
    void curlDone(CURLcode code) override;
    void setRequest(const HttpSessionOptions &options, const HttpRequest &request, Limits limits);

    struct EasyCleanup
    {
        void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
    };
    struct ListFree
    {
        void operator()(curl_slist *list) const { curl_slist_free_all(list); }
    };

    CurlMulti *m_multi;
    Done m_done;
    std::unique_ptr<CURL, EasyCleanup> m_easy;
    std::unique_ptr<curl_slist, ListFree> m_headerList;
    QByteArray m_url;
    QByteArray m_requestBody;
    bool m_hasBody;
    qint64 m_sent = 0;
    std::optional<qint64> m_maxBodySize;
    QByteArray m_body;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    qint64 m_headerBytes = 0;
    bool m_bodyTooLarge = false;
    bool m_headerTooLarge = false;
    bool m_headerEnded = false;
    Clock::time_point m_lastProgress = Clock::now();
    char m_error[CURL_ERROR_SIZE] = {};
};

} // namespace ondrel
