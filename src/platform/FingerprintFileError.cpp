// SPDX-License-Identifier: MIT
#include "platform/FingerprintFileError.h"

namespace ondrel {

// Private: the three factories below are the only way to build one, and each fixes the case and
// the description together.
FingerprintFileError::FingerprintFileError(Case errorCase, QString description)
    : Error(std::move(description))
    , m_case(errorCase)
{ }

FingerprintFileError FingerprintFileError::directoryError()
{
    return FingerprintFileError(Case::directoryError, QStringLiteral("Unable to access document directory"));
}

FingerprintFileError FingerprintFileError::readError(const QString &path, const QString &reason)
{
    // For example, the path "a/b.json" with the reason "denied" gives "Unable to read a/b.json:
    // denied".
    return FingerprintFileError(Case::readError, QStringLiteral("Unable to read %1: %2").arg(path, reason));
}

FingerprintFileError FingerprintFileError::writeError(const QString &path, const QString &reason)
{
    // Same form as readError, with "write" in place of "read".
    return FingerprintFileError(Case::writeError, QStringLiteral("Unable to write %1: %2").arg(path, reason));
}

} // namespace ondrel
