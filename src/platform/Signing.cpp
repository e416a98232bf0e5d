// SPDX-License-Identifier: MIT
#include "platform/Signing.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace ondrel {

namespace {

using MacPointer = std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)>;
using MacContextPointer = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;

// Fetches the MAC and a fresh context on each call; both unique_ptrs free them on every exit path.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    const MacPointer mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr), &EVP_MAC_free);
    const MacContextPointer context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr, &EVP_MAC_CTX_free);
    // Failing here means libcrypto itself is broken; a wrong hash would be silently rejected.
    if (!context)
        qFatal("HMAC-SHA256 is not available in libcrypto");

    // The parameter builder takes a non-const char pointer, so the name is copied into a local
    // array; a size of 0 makes OpenSSL measure it with strlen.
    char digestName[] = OSSL_DIGEST_NAME_SHA2_256;
    const std::array<OSSL_PARAM, 2> params {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // A null key pointer means "keep the previous key", so an empty key still needs a
    // valid pointer: constData() of an empty QByteArray is one.
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *messageBytes = reinterpret_cast<const unsigned char *>(message.constData());
    // Sized for the largest digest; SHA-256 fills 32 bytes and reports that count in length.
    std::array<unsigned char, EVP_MAX_MD_SIZE> out {};
    size_t length = 0;
    // The chain short-circuits, so a failed init skips update and final, and any failure aborts
    // rather than returning a wrong digest.
    if (EVP_MAC_init(context.get(), keyBytes, static_cast<size_t>(key.size()), params.data()) != 1
        || EVP_MAC_update(context.get(), messageBytes, static_cast<size_t>(message.size())) != 1
        || EVP_MAC_final(context.get(), out.data(), &length, out.size()) != 1)
        qFatal("HMAC-SHA256 computation failed");
    // Only the length bytes actually written are returned.
    return QByteArray(reinterpret_cast<const char *>(out.data()), static_cast<qsizetype>(length));
}

} // namespace

QStringList hexByteStrings(const QByteArray &bytes)
{
    QStringList pieces;
    pieces.reserve(bytes.size());
    // toHex gives two lower-case digits per byte, e.g. 0x0a gives "0a"; an empty input gives an
    // empty list.
    for (const char byte : bytes)
        pieces.append(QString::fromLatin1(QByteArray(1, byte).toHex()));
    return pieces;
}

QString signBody(const QString &secret, const QByteArray &body, qint64 timestamp)
{
    // The timestamp follows the body with no separator, e.g. body "{}" and timestamp 42 give
    // "{}42"; a negative value adds a leading minus.
    const QByteArray message = body + QByteArray::number(timestamp);
    // The 32 digest bytes become 64 hex characters joined without separators.
    return hexByteStrings(hmacSha256(secret.toUtf8(), message)).join(QString());
}

QString sign(const QString &secret, const QString &bodyText, qint64 timestamp)
{
    // Converts to UTF-8 and delegates, so sign and signBody agree whenever the body bytes are the
    // UTF-8 of bodyText.
    return signBody(secret, bodyText.toUtf8(), timestamp);
}

} // namespace ondrel
