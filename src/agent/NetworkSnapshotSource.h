// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

/// What NetworkMonitor reads of the system: the seam between it and the Linux layer.
class NetworkSnapshotSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// The interfaces with a name and a hardware address; none when no list can be had.
    virtual std::optional<QList<NetworkInterface>> interfaces() = 0;
    /// Every IPv4 and IPv6 address in the system's order, unfiltered; empty when unavailable.
    virtual QList<NetworkAddress> addresses() = 0;
    /// The public IPv4 address, or none when the lookup had no answer; throws when it failed.
    /// The task must not rely on this object once it has started.
    virtual QCoro::Task<std::optional<QString>> publicIPv4() = 0;

Q_SIGNALS:
    /// The system reports that its network may have changed.
    void changed();
};

} // namespace ondrel
