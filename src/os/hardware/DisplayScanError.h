// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// The attached displays could not be listed at all.
class DisplayScanError : public Error
{
public:
    explicit DisplayScanError(const QString &description);
};

} // namespace ondrel
