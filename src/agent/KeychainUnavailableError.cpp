// SPDX-License-Identifier: MIT
#include "agent/KeychainUnavailableError.h"

namespace ondrel {

KeychainUnavailableError::KeychainUnavailableError(QString problem)
    : Error(QStringLiteral("The keychain is unavailable: ") + problem)
    , m_problem(std::move(problem))
{ }

} // namespace ondrel
