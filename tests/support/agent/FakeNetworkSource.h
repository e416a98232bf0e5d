// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include "agent/NetworkSnapshotSource.h"
#include "async/Wakeup.h"

namespace ondrel::test {

/// A snapshot source the test sets up; the state is shared so the test keeps control after
/// handing the source to a monitor, and a held lookup may outlive the source.
class FakeNetworkSource final : public NetworkSnapshotSource
{
    Q_OBJECT

public:
    struct Lookup
    {
        std::optional<QString> address;
        bool fails = false;
    };

    struct State
    {
        std::optional<QList<NetworkInterface>> interfaces = QList<NetworkInterface> {};
        QList<NetworkAddress> addresses;
        std::deque<Lookup> lookups; // taken one per refresh; none left answers "no address"
        std::optional<Wakeup> hold; // while set, lookups wait for it to fire
        int lookupCount = 0;

        /// Lets held lookups go on; later ones are not held.
        void release()
        {
            if (const auto gate = std::exchange(hold, std::nullopt))
                gate->fire();
        }
    };

    explicit FakeNetworkSource(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }

    void emitChanged() { Q_EMIT changed(); }

    std::optional<QList<NetworkInterface>> interfaces() override { return m_state->interfaces; }
    QList<NetworkAddress> addresses() override { return m_state->addresses; }
    QCoro::Task<std::optional<QString>> publicIPv4() override { return lookup(m_state); }

private:
    static QCoro::Task<std::optional<QString>> lookup(std::shared_ptr<State> state)
    {
        ++state->lookupCount;
        if (state->hold) {
            const Wakeup gate = *state->hold;
            co_await gate;
        }
        Lookup next;
        if (!state->lookups.empty()) {
            next = state->lookups.front();
            state->lookups.pop_front();
        }
        if (next.fails)
            throw std::runtime_error("lookup failed on purpose");
        co_return next.address;
    }

    std::shared_ptr<State> m_state;
};

} // namespace ondrel::test
