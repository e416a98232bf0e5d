// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// Why a registration found nothing to work with. Never carries a key or a secret.
class AgentRegistrationError : public Error
{
public:
    enum class Case {
        keyError, // not raised by this agent
        noResponseError, // the answer had no body, or its payload was not Base64
        noConfigurationError, // the endpoint or the registration key is not configured
    };

    explicit AgentRegistrationError(Case errorCase);

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

} // namespace ondrel
