// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace ondrel {

/// The keychain could not say whether a secret exists (locked, no Secret Service): a
/// call that needs the secret fails for this round, and nothing counts it as missing.
class KeychainUnavailableError : public std::exception
{
public:
    /// `problem` is the keychain's own explanation; it never holds a secret.
    explicit KeychainUnavailableError(QString problem);

    QString problem() const { return m_problem; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_problem;
    QByteArray m_what;
};

} // namespace ondrel
