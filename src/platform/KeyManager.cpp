// SPDX-License-Identifier: MIT
#include "platform/KeyManager.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <exception>
#include <memory>

namespace ondrel {

namespace {

#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
constexpr const char *kImplicitRejection = OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION;
#else
// Older headers lack the name; a newer library loaded at run time still knows it, and an
// older one ignores it.
constexpr const char *kImplicitRejection = "implicit-rejection";
#endif

constexpr QLatin1StringView kBeginMarker { "-----BEGIN PUBLIC KEY-----" };
constexpr QLatin1StringView kEndMarker { "-----END PUBLIC KEY-----" };
constexpr qsizetype kPemLineLength = 64;

struct PkeyContextDeleter
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;

struct BignumDeleter
{
    void operator()(BIGNUM *number) const { BN_clear_free(number); }
};

/// The oldest error on this thread's OpenSSL queue, which is then emptied; none when empty.
std::optional<QString> takeOpenSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::nullopt;
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

QByteArray applicationTag(const QString &tag)
{
    // Only a lone surrogate keeps a text from having a UTF-8 form.
    if (!tag.isValidUtf16())
        throw KeyManagerError::tagConversionError();
    return tag.toUtf8();
}

/// The SubjectPublicKeyInfo DER of a key's public part; empty when it has none.
QByteArray subjectPublicKeyInfo(evp_pkey_st *key)
{
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto *cursor = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_PUBKEY(key, &cursor) != length)
        return {};
    return der;
}

/// The public half as a key of its own, so that it carries nothing private.
EvpKey derivePublicKey(const EvpKey &privateKey)
{
    const QByteArray der = subjectPublicKeyInfo(privateKey.get());
    auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    EvpKey publicKey(der.isEmpty() ? nullptr : d2i_PUBKEY(nullptr, &cursor, der.size()));
    if (!publicKey) {
        ERR_clear_error();
        throw KeyManagerError::publicKeyRetrivalError();
    }
    return publicKey;
}

bool canDecryptPkcs1(evp_pkey_st *key)
{
    if (!key || EVP_PKEY_is_a(key, "RSA") != 1)
        return false;
    BIGNUM *exponent = nullptr;
    const bool hasPrivatePart = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &exponent) == 1;
    const std::unique_ptr<BIGNUM, BignumDeleter> owner(exponent);
    ERR_clear_error();
    return hasPrivatePart;
}

/// A decryption context that reports bad padding as a failure: since OpenSSL 3.2 a
/// PKCS#1 v1.5 failure otherwise yields random bytes instead.
PkeyContext decryptionContext(evp_pkey_st *key)
{
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        ERR_clear_error();
        throw KeyManagerError::algorithmNotSupported();
    }
    unsigned int implicitRejection = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(kImplicitRejection, &implicitRejection),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_PKEY_CTX_set_params(context.get(), params) <= 0) {
        ERR_clear_error();
        throw KeyManagerError::algorithmNotSupported();
    }
    return context;
}

struct GenerationOutcome
{
    std::optional<KeyPair> pair;
    std::exception_ptr error;
};

} // namespace

std::optional<KeyPair> KeyManager::loadKeyPair(const QString &tag, const KeyStore &store)
{
    KeyStoreLookup found = store.find(applicationTag(tag));
    if (found.failure)
        throw KeyManagerError::keyDataRetrievalError(found.failure);
    if (!found.privateKey)
        return std::nullopt;
    EvpKey publicKey = derivePublicKey(found.privateKey);
    return KeyPair { std::move(found.privateKey), std::move(publicKey) };
}

KeyPair KeyManager::generateKeyPair(const QString &tag)
{
    // The tag only names the pair: a pair made here is never stored, so nothing keeps it.
    applicationTag(tag);
    ERR_clear_error();

    const PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    size_t bits = keySizeBits;
    unsigned int exponent = publicExponent;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_params(context.get(), params) <= 0
        || EVP_PKEY_generate(context.get(), &generated) <= 0) {
        EvpKey discarded(generated);
        throw KeyManagerError::keyGenerationError(
            takeOpenSslError().value_or(QStringLiteral("RSA key generation failed")));
    }
    EvpKey privateKey(generated);
    EvpKey publicKey = derivePublicKey(privateKey);
    return KeyPair { std::move(privateKey), std::move(publicKey) };
}

QCoro::Task<KeyPair> KeyManager::generateKeyPairInBackground(QString tag)
{
    // Shared with the worker: it outlives this coroutine if the caller gives up waiting.
    const auto outcome = std::make_shared<GenerationOutcome>();
    // A named future: GCC 12 does not wait for one awaited as a temporary.
    const QFuture<void> generation = QtConcurrent::run([tag, outcome] {
        try {
            outcome->pair = generateKeyPair(tag);
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await generation;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->pair);
}

QString KeyManager::publicKeyPEM(const EvpKey &publicKey)
{
    ERR_clear_error();
    const QByteArray der = publicKey ? subjectPublicKeyInfo(publicKey.get()) : QByteArray();
    if (der.isEmpty())
        throw KeyManagerError::publicKeyRetrivalError(takeOpenSslError());

    const QString base64 = QString::fromLatin1(der.toBase64());
    QStringList lines;
    for (qsizetype start = 0; start < base64.size(); start += kPemLineLength)
        lines.append(base64.mid(start, kPemLineLength));
    return kBeginMarker + QLatin1Char('\n') + lines.join(QStringLiteral("\r\n")) + QLatin1Char('\n')
        + kEndMarker;
}

QByteArray KeyManager::decrypt(const QByteArray &data, const EvpKey &privateKey)
{
    ERR_clear_error();
    if (!canDecryptPkcs1(privateKey.get()))
        throw KeyManagerError::algorithmNotSupported();
    const PkeyContext context = decryptionContext(privateKey.get());

    const auto *input = reinterpret_cast<const unsigned char *>(data.constData());
    size_t length = 0;
    if (EVP_PKEY_decrypt(context.get(), nullptr, &length, input, data.size()) <= 0)
        throw KeyManagerError::decryptionError(takeOpenSslError());
    QByteArray plaintext(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(
            context.get(), reinterpret_cast<unsigned char *>(plaintext.data()), &length, input, data.size())
        <= 0)
        throw KeyManagerError::decryptionError(takeOpenSslError());
    plaintext.resize(static_cast<qsizetype>(length));
    return plaintext;
}

} // namespace ondrel
