// SPDX-License-Identifier: MIT
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include "os/net/HttpSession.h"

namespace ondrel::test {

/**
 * A throw-away certificate for 127.0.0.1 with its key, made fresh for a test. Nothing trusts
 * it unless a test says so for its own HTTP session.
 */
struct SelfSignedCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    /// Fails the test (and returns null members) when OpenSSL cannot make one.
    static SelfSignedCertificate forLoopback();

    /// What a loopback TLS server presents.
    QSslConfiguration serverConfiguration() const;

    /// Options for a session on loopback (no proxy) that trusts this one certificate and no
    /// other; every other verification (the host name included) still holds.
    HttpSessionOptions sessionOptions() const;
};

} // namespace ondrel::test
