// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

#include "wire/Error.h"

namespace ondrel {

/// Why an RSA key operation failed. Never carries key material or plaintext.
class KeyManagerError : public Error
{
public:
    enum class Case {
        keyGenerationError, // the key pair could not be created (payload: the library's error)
        publicKeyRetrivalError, // no public key could be derived or exported
        keyDataRetrievalError, // the key store could not answer (payload: its status)
        encryptionError, // not raised by this agent
        decryptionError, // the ciphertext does not decrypt with the key
        tagConversionError, // the tag has no UTF-8 form
        algorithmNotSupported, // the key cannot decrypt RSA PKCS#1 v1.5
    };

    static KeyManagerError keyGenerationError(QString systemError);
    static KeyManagerError publicKeyRetrivalError(std::optional<QString> systemError = std::nullopt);
    static KeyManagerError keyDataRetrievalError(std::optional<qint32> status);
    static KeyManagerError encryptionError(std::optional<QString> systemError = std::nullopt);
    static KeyManagerError decryptionError(std::optional<QString> systemError = std::nullopt);
    static KeyManagerError tagConversionError();
    static KeyManagerError algorithmNotSupported();

    Case errorCase() const { return m_case; }
    /// The library's error text, with the cases that carry one.
    const std::optional<QString> &systemError() const { return m_systemError; }
    /// With keyDataRetrievalError only.
    const std::optional<qint32> &status() const { return m_status; }

private:
    KeyManagerError(Case errorCase, std::optional<QString> systemError, std::optional<qint32> status);

    Case m_case;
    std::optional<QString> m_systemError;
    std::optional<qint32> m_status;
};

} // namespace ondrel
