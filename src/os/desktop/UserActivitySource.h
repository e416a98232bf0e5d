// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace ondrel {

/// Tells when the user acts in another application (a left-button release, where the desktop
/// lets us see one): the seam between LockMonitor and the desktop's global input.
class UserActivitySource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Installs the global watch. False when this session offers none; the source has then said
    /// why in the log and never emits.
    virtual bool start() = 0;
    /// Removes the watch: no signal after it.
    virtual void stop() = 0;

Q_SIGNALS:
    void activity();
};

} // namespace ondrel
