// SPDX-License-Identifier: MIT
#pragma once

#include "os/hardware/DisplayChangeSource.h"

namespace ondrel::test {

/// Display reconfigurations on the test's command.
class FakeDisplayChangeSource final : public DisplayChangeSource
{
    Q_OBJECT

public:
    using DisplayChangeSource::DisplayChangeSource;

    void reconfigure(int display, quint32 flags) { Q_EMIT displayReconfigured(display, flags); }
};

} // namespace ondrel::test
