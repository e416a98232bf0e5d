// SPDX-License-Identifier: MIT
#include "wire/JsonEncodeError.h"

namespace ondrel {

JsonEncodeError::JsonEncodeError(const QString &description)
    : Error(description)
{ }

} // namespace ondrel
