// SPDX-License-Identifier: MIT
#include "platform/AgentRegistrationError.h"

namespace ondrel {

AgentRegistrationError::AgentRegistrationError(Case errorCase)
    : m_case(errorCase)
    , m_what(description().toUtf8())
{ }

QString AgentRegistrationError::description() const
{
    switch (m_case) {
    case Case::keyError:
        return QStringLiteral("keyError");
    case Case::noResponseError:
        return QStringLiteral("noResponseError");
    case Case::noConfigurationError:
        break;
    }
    return QStringLiteral("noConfigurationError");
}

} // namespace ondrel
