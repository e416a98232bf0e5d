// SPDX-License-Identifier: MIT
#include "agent/KeychainUnavailableError.h"

namespace ondrel {

KeychainUnavailableError::KeychainUnavailableError(QString problem)
    : m_problem(std::move(problem))
    , m_what(description().toUtf8())
{ }

QString KeychainUnavailableError::description() const
{
    return QStringLiteral("The keychain is unavailable: ") + m_problem;
}

} // namespace ondrel
