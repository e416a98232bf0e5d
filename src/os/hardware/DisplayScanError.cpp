// SPDX-License-Identifier: MIT
#include "os/hardware/DisplayScanError.h"

namespace ondrel {

DisplayScanError::DisplayScanError(const QString &description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{ }

} // namespace ondrel
