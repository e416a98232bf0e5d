// SPDX-License-Identifier: MIT
#include "os/desktop/LoginItemError.h"

namespace ondrel {

LoginItemError::LoginItemError(QString description)
    : Error(std::move(description))
{ }

} // namespace ondrel
