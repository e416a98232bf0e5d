// SPDX-License-Identifier: MIT
#include "platform/AgentRegistrationError.h"

namespace ondrel {

namespace {

// The description is only the case's own name, so nothing from the request or the keychain can
// reach the error text.
QString caseName(AgentRegistrationError::Case errorCase)
{
    switch (errorCase) {
    case AgentRegistrationError::Case::keyError:
        return QStringLiteral("keyError");
    case AgentRegistrationError::Case::noResponseError:
        return QStringLiteral("noResponseError");
    case AgentRegistrationError::Case::noConfigurationError:
        // Breaks out to the shared return below, which also serves any value outside the three
        // named cases.
        break;
    }
    return QStringLiteral("noConfigurationError");
}

} // namespace

AgentRegistrationError::AgentRegistrationError(Case errorCase)
    : Error(caseName(errorCase))
    , m_case(errorCase)
{ }

} // namespace ondrel
