// SPDX-License-Identifier: MIT
#include "agent/DisplayListDebounce.h"

#include "agent/MachineState.h"

namespace ondrel {

DisplayListDebounce::DisplayListDebounce(std::chrono::milliseconds interval, Deliver deliver)
    : m_deliver(std::move(deliver))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    QObject::connect(
        &m_timer, &QTimer::timeout, &m_timer, [this] { m_deliver(std::exchange(m_pending, {})); });
}

void DisplayListDebounce::start(MachineState &state)
{
    // The timer is the context: the subscription ends with this object at the latest.
    m_subscription = state.subscribePeripherals(&m_timer, [this](const QList<PeripheralInfo> &list) {
        m_pending = list;
        m_timer.start();
    });
}

void DisplayListDebounce::stop()
{
    QObject::disconnect(m_subscription);
    m_timer.stop();
    m_pending.clear();
}

} // namespace ondrel
