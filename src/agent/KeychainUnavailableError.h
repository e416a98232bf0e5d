// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// The keychain could not say whether a secret exists (locked, no Secret Service): a
/// call that needs the secret fails for this round, and nothing counts it as missing.
class KeychainUnavailableError : public Error
{
public:
    /// `problem` is the keychain's own explanation; it never holds a secret.
    explicit KeychainUnavailableError(QString problem);

    QString problem() const { return m_problem; }

private:
    QString m_problem;
};

} // namespace ondrel
