// SPDX-License-Identifier: MIT
#include "wire/JsonEncodeError.h"

namespace ondrel {

JsonEncodeError::JsonEncodeError(const QString &description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{ }

} // namespace ondrel
