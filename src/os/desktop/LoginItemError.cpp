// SPDX-License-Identifier: MIT
#include "os/desktop/LoginItemError.h"

namespace ondrel {

LoginItemError::LoginItemError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{ }

} // namespace ondrel
