// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// A value that has no JSON form, so the body holding it is not written at all.
class JsonEncodeError : public Error
{
public:
    explicit JsonEncodeError(const QString &description);
};

} // namespace ondrel
