// SPDX-License-Identifier: MIT
#include "platform/KeyManagerError.h"

namespace ondrel {

namespace {

// Gives each case its enumerator's own spelling, which heads the error message.
// algorithmNotSupported breaks out to the final return, so a value outside the listed cases is
// also named algorithmNotSupported.
QString caseName(KeyManagerError::Case errorCase)
{
    switch (errorCase) {
    case KeyManagerError::Case::keyGenerationError:
        return QStringLiteral("keyGenerationError");
    case KeyManagerError::Case::publicKeyRetrivalError:
        return QStringLiteral("publicKeyRetrivalError");
    case KeyManagerError::Case::keyDataRetrievalError:
        return QStringLiteral("keyDataRetrievalError");
    case KeyManagerError::Case::encryptionError:
        return QStringLiteral("encryptionError");
    case KeyManagerError::Case::decryptionError:
        return QStringLiteral("decryptionError");
    case KeyManagerError::Case::tagConversionError:
        return QStringLiteral("tagConversionError");
    case KeyManagerError::Case::algorithmNotSupported:
        break;
    }
    return QStringLiteral("algorithmNotSupported");
}

QString descriptionOf(KeyManagerError::Case errorCase, const std::optional<QString> &systemError,
    const std::optional<qint32> &status)
{
    // A status wins over a library text when both are set. For example, keyDataRetrievalError with
    // status 7 reads "keyDataRetrievalError(status 7)".
    if (status)
        return caseName(errorCase) + QStringLiteral("(status %1)").arg(*status);
    // The library's text goes in verbatim between parentheses, as in "decryptionError(some text)".
    // With no payload the message is the bare case name.
    if (systemError)
        return caseName(errorCase) + QStringLiteral("(") + *systemError + QStringLiteral(")");
    return caseName(errorCase);
}

} // namespace

// The Error base is built before any member, so descriptionOf reads systemError before
// m_systemError moves it away.
KeyManagerError::KeyManagerError(
    Case errorCase, std::optional<QString> systemError, std::optional<qint32> status)
    : Error(descriptionOf(errorCase, systemError, status))
    , m_case(errorCase)
    , m_systemError(std::move(systemError))
    , m_status(status)
{ }

KeyManagerError KeyManagerError::keyGenerationError(QString systemError)
{
    // This case always carries a library text and never a status.
    return KeyManagerError(Case::keyGenerationError, std::move(systemError), std::nullopt);
}

KeyManagerError KeyManagerError::publicKeyRetrivalError(std::optional<QString> systemError)
{
    return KeyManagerError(Case::publicKeyRetrivalError, std::move(systemError), std::nullopt);
}

KeyManagerError KeyManagerError::keyDataRetrievalError(std::optional<qint32> status)
{
    // The only factory that passes a status. A nullopt status leaves the message as the bare case
    // name.
    return KeyManagerError(Case::keyDataRetrievalError, std::nullopt, status);
}

KeyManagerError KeyManagerError::encryptionError(std::optional<QString> systemError)
{
    return KeyManagerError(Case::encryptionError, std::move(systemError), std::nullopt);
}

KeyManagerError KeyManagerError::decryptionError(std::optional<QString> systemError)
{
    return KeyManagerError(Case::decryptionError, std::move(systemError), std::nullopt);
}

KeyManagerError KeyManagerError::tagConversionError()
{
    // No payload: both accessors answer nullopt.
    return KeyManagerError(Case::tagConversionError, std::nullopt, std::nullopt);
}

KeyManagerError KeyManagerError::algorithmNotSupported()
{
    return KeyManagerError(Case::algorithmNotSupported, std::nullopt, std::nullopt);
}

} // namespace ondrel
