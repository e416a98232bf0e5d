// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace ondrel {

/// Tells when the user's screen locks and unlocks: the seam between LockMonitor and the desktop.
class ScreenLockSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Begins watching. A source that finds nothing to watch says so once in the log and stays silent.
    virtual void start() = 0;
    /// Stops watching for good: no signal after it.
    virtual void stop() = 0;

Q_SIGNALS:
    void screenLocked();
    void screenUnlocked();
};

} // namespace ondrel
