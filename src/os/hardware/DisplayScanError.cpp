// SPDX-License-Identifier: MIT
#include "os/hardware/DisplayScanError.h"

namespace ondrel {

DisplayScanError::DisplayScanError(const QString &description)
    : Error(description)
{ }

} // namespace ondrel
