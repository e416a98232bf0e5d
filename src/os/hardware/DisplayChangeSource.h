// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace ondrel {

/// Tells when the system's displays are reconfigured.
class DisplayChangeSource : public QObject
{
    Q_OBJECT

public:
    /// A display was added; nothing else about it is known yet.
    static constexpr quint32 addFlag = 16;
    /// A display was removed.
    static constexpr quint32 removeFlag = 32;

    using QObject::QObject;

Q_SIGNALS:
    /// `display` numbers the display (or the device it hangs on); `flags` is a mask of the
    /// flags above, 0 for any other change.
    void displayReconfigured(int display, quint32 flags);
};

} // namespace ondrel
