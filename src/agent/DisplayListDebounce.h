// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <functional>

#include "agent/PeripheralInfo.h"

namespace ondrel {

class MachineState;

/**
 * The machine state's display lists, debounced: a burst of lists (a reconfiguration comes
 * as a burst of callbacks, each with a rescan) reaches `deliver` once, as its last list,
 * when `interval` has passed without another. The list the machine state holds at start()
 * counts as the first one. After stop() nothing more is delivered, not even a list that
 * was still waiting.
 */
class DisplayListDebounce
{
public:
    using Deliver = std::function<void(const QList<PeripheralInfo> &)>;

    DisplayListDebounce(std::chrono::milliseconds interval, Deliver deliver);

    /// Subscribes to `state`'s display lists; once. `state` must outlive the subscription.
    void start(MachineState &state);
    void stop();

private:
    QTimer m_timer;
    QList<PeripheralInfo> m_pending;
    QMetaObject::Connection m_subscription;
    Deliver m_deliver;
};

} // namespace ondrel
