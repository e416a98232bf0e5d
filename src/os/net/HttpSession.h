// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

namespace ondrel {

class CurlMulti;

/// How a session's exchanges reach their servers.
struct HttpSessionOptions
{
    /// PEM certificates trusted in place of the system's store; empty: the system's store.
    QByteArray trustedCertificates;
    /// A proxy URL for every exchange; none: the usual environment variables (http_proxy,
    /// https_proxy, no_proxy, ...); empty: no proxy at all.
    std::optional<QByteArray> proxy;
};

/**
 * Where HTTP exchanges run: libcurl's multi interface on this thread's event loop
 * (CurlMulti), shared by every HttpTransfer made on the session. No exchange has a thread of
 * its own (a name look-up has one of libcurl's while it lasts), no connection is kept
 * between exchanges, and one exchange that stalls holds up none of the others.
 *
 * Must outlive every HttpTransfer made on it.
 */
class HttpSession : public QObject
{
    Q_OBJECT

public:
    explicit HttpSession(HttpSessionOptions options = {}, QObject *parent = nullptr);
    ~HttpSession() override;

    const HttpSessionOptions &options() const { return m_options; }
    /// Exchanges under way.
    int activeTransfers() const;

    /// The driver behind the session, for HttpTransfer.
    CurlMulti &multi() const { return *m_multi; }

private:
    HttpSessionOptions m_options;
    std::unique_ptr<CurlMulti> m_multi;
};

} // namespace ondrel
