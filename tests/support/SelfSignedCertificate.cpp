// SPDX-License-Identifier: MIT
#include "support/SelfSignedCertificate.h"

#include "support/LoopbackSession.h"

#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace ondrel::test {

namespace {

// Lets a unique_ptr call the OpenSSL free function given as the template argument, so every object
// below is freed on each return path, the early failures included.
template<auto Free> struct Deleter
{
    template<typename T> void operator()(T *object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

// BIO_get_mem_data yields a pointer into the memory BIO's own buffer and its length; the
// QByteArray copies it, so the result outlives the BIO.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

bool addLoopbackName(X509 *certificate)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension alternativeName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    return alternativeName && X509_add_ext(certificate, alternativeName.get(), -1) == 1;
}

// Version value 2 is X.509 v3, which the extension needs; validity runs from a minute before now
// to an hour after, so a small clock difference does not make it not yet valid; any failing step
// gives null.
Certificate makeCertificate(EVP_PKEY *key)
{
    Certificate certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), 2) != 1
        || ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600)
        || X509_set_pubkey(certificate.get(), key) != 1)
        return nullptr;
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const auto *commonName = reinterpret_cast<const unsigned char *>("127.0.0.1");
    // Setting the issuer name to the subject name makes the certificate self-issued, and it is
    // signed with its own key using SHA-256.
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) != 1
        || X509_set_issuer_name(certificate.get(), name) != 1 || !addLoopbackName(certificate.get())
        || X509_sign(certificate.get(), key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

} // namespace

SelfSignedCertificate SelfSignedCertificate::forLoopback()
{
    // A P-256 key; when generation fails the key is null and no certificate is attempted, which
    // lands in the failure branch below.
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate = key ? makeCertificate(key.get()) : nullptr;
    const Bio certificatePem(BIO_new(BIO_s_mem()));
    const Bio keyPem(BIO_new(BIO_s_mem()));
    if (!certificate || !certificatePem || !keyPem
        || PEM_write_bio_X509(certificatePem.get(), certificate.get()) != 1
        || PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        // qFail only records the failure, so a default object with null certificate and key is
        // still returned to the caller.
        QTest::qFail("OpenSSL could not make a test certificate", __FILE__, __LINE__);
        return SelfSignedCertificate();
    }
    SelfSignedCertificate made;
    made.certificate = QSslCertificate(bioBytes(certificatePem.get()), QSsl::Pem);
    made.key = QSslKey(bioBytes(keyPem.get()), QSsl::Ec, QSsl::Pem);
    return made;
}

QSslConfiguration SelfSignedCertificate::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks no client certificate
    return configuration;
}

HttpSessionOptions SelfSignedCertificate::sessionOptions() const
{
    // The PEM text of this certificate becomes the one trust anchor of the loopback session
    // options.
    return loopbackSessionOptions(certificate.toPem());
}

} // namespace ondrel::test
