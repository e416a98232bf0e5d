// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

#include "platform/EmptyKeyStore.h"
#include "platform/KeyManagerError.h"
#include "platform/KeyPair.h"

namespace ondrel {

/**
 * The agent's RSA key operations: look-up by application tag, generation of 2048-bit
 * pairs that are never stored, the public key as PEM text, and PKCS#1 v1.5 decryption.
 * Stateless; every operation may run on any thread. Failures throw KeyManagerError.
 */
class KeyManager
{
public:
    KeyManager() = delete;

    static constexpr int keySizeBits = 2048;
    static constexpr unsigned int publicExponent = 65537;

    /// The pair whose private key `store` holds under the tag; none when it holds none.
    /// Throws tagConversionError, keyDataRetrievalError, publicKeyRetrivalError.
    static std::optional<KeyPair> loadKeyPair(const QString &tag, const KeyStore &store = EmptyKeyStore());

    /// A fresh pair, kept in memory only. Takes tens to hundreds of milliseconds: from the
    /// event loop use generateKeyPairInBackground. Throws tagConversionError,
    /// keyGenerationError, publicKeyRetrivalError.
    static KeyPair generateKeyPair(const QString &tag);

    /// generateKeyPair on a worker thread; failures are rethrown to the awaiting coroutine.
    static QCoro::Task<KeyPair> generateKeyPairInBackground(QString tag);

    /// "-----BEGIN PUBLIC KEY-----\n", the Base64 of the SubjectPublicKeyInfo DER in lines
    /// of 64 characters joined by "\r\n", "\n-----END PUBLIC KEY-----" (no final line end).
    /// Throws publicKeyRetrivalError.
    static QString publicKeyPEM(const EvpKey &publicKey);

    /// RSA PKCS#1 v1.5 decryption. Throws algorithmNotSupported for a key that cannot do
    /// it (no private part, not RSA) and decryptionError for data that does not decrypt.
    static QByteArray decrypt(const QByteArray &data, const EvpKey &privateKey);
};

} // namespace ondrel
