// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// The disk copy of the fingerprint file could not be reached, read or written.
class FingerprintFileError : public Error
{
public:
    enum class Case {
        directoryError, // no data directory is known (code 1)
        readError, // the copy exists but cannot be read
        writeError, // the copy (or its directory) cannot be written
    };

    /// Error domain of every case, as in the code of the directory error.
    static constexpr QLatin1StringView domain { "FingerprintFileClient" };

    static FingerprintFileError directoryError();
    static FingerprintFileError readError(const QString &path, const QString &reason);
    static FingerprintFileError writeError(const QString &path, const QString &reason);

    Case errorCase() const { return m_case; }
    /// 1 for the directory error; 0 for the others.
    int code() const { return m_case == Case::directoryError ? 1 : 0; }

private:
    /// `description`: "Unable to access document directory" for the directory error.
    FingerprintFileError(Case errorCase, QString description);

    Case m_case;
};

} // namespace ondrel
