// SPDX-License-Identifier: MIT
#include "platform/TransportError.h"

namespace ondrel {

// The description becomes the Error message; the code backs timedOut and cancelled.
TransportError::TransportError(HttpError code, QString description)
    : Error(std::move(description))
    , m_code(code)
{ }

} // namespace ondrel
