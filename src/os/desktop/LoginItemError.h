// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// Registering the login item failed; the description says what and why.
class LoginItemError : public Error
{
public:
    explicit LoginItemError(QString description);
};

} // namespace ondrel
