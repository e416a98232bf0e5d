// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <utility>

namespace ondrel {

/// Which redirects an exchange follows by itself. A redirect it does not follow comes back
/// as the answer it is (a 3xx with its Location), for the caller to act on.
enum class HttpRedirects {
    /// Any http or https target except from https to http (what browsers call "no less safe").
    noLessSafe,
    /// Only the same scheme, host and port: the request carries credentials.
    sameOrigin,
    /// Every http or https target, https to http included: the request carries no credentials.
    anyWeb,
};

/// One HTTP request as the caller describes it; HttpTransfer sends it.
struct HttpRequest
{
    QUrl url;
    QByteArray verb = QByteArrayLiteral("GET");
    /// Header fields in order; setHeader() replaces a field of the same name.
    QList<std::pair<QByteArray, QByteArray>> headers;
    /// Sent with every verb but GET, exactly once.
    QByteArray body;
    HttpRedirects redirects = HttpRedirects::noLessSafe;

    static HttpRequest get(QUrl url);
    static HttpRequest post(QUrl url, QByteArray body, QByteArray contentType);

    /// Sets a header field, replacing every earlier one of that name (case-insensitive).
    void setHeader(const QByteArray &name, const QByteArray &value);
    /// The first value of a header field; empty when absent.
    QByteArray header(QByteArrayView name) const;
    /// Asks every cache on the way, a proxy's included, to let the origin server answer.
    void bypassCaches();
    bool hasBody() const { return verb != "GET"; }
};

} // namespace ondrel
