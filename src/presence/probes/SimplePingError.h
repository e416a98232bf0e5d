// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// Why an echo client stopped, or why one request could not be sent.
class SimplePingError : public Error
{
public:
    enum class Case {
        hostResolutionFailed, ///< the resolver failed; code is its EAI_* number (0 when none)
        hostNotFound, ///< the name has no usable address
        protocolNotSupported, ///< the chosen address is neither IPv4 nor IPv6
        socketUnavailable, ///< no ICMP socket could be opened; code is the errno value
        sendFailed, ///< code is the errno value
        receiveFailed, ///< code is the errno value
    };

    SimplePingError(Case errorCase, int code, QString detail = {});

    Case errorCase() const { return m_case; }
    int code() const { return m_code; }

private:
    Case m_case;
    int m_code;
};

} // namespace ondrel
