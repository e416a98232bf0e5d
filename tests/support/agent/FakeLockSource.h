// SPDX-License-Identifier: MIT
#pragma once

#include "os/desktop/ScreenLockSource.h"

namespace ondrel::test {

/// A lock source the test drives; it notifies whatever its state, as a careless source might.
class FakeLockSource final : public ScreenLockSource
{
    Q_OBJECT

public:
    void start() override { ++starts; }
    void stop() override { ++stops; }

    void lock() { Q_EMIT screenLocked(); }
    void unlock() { Q_EMIT screenUnlocked(); }

    int starts = 0;
    int stops = 0;
};

} // namespace ondrel::test
