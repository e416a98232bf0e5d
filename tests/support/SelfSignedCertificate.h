// SPDX-License-Identifier: MIT
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

class QNetworkAccessManager;

namespace ondrel::test {

/**
 * A throw-away certificate for 127.0.0.1 with its key, made fresh for a test. Nothing trusts
 * it unless a test says so for its own network manager.
 */
struct SelfSignedCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    /// Fails the test (and returns null members) when OpenSSL cannot make one.
    static SelfSignedCertificate forLoopback();

    /// What a loopback TLS server presents.
    QSslConfiguration serverConfiguration() const;

    /// Lets `network` accept this one certificate despite its unknown issuer; every other
    /// verification failure still ends the exchange.
    void trustIn(QNetworkAccessManager &network) const;
};

} // namespace ondrel::test
