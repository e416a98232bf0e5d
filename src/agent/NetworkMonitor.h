// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include "agent/NetworkSnapshotSource.h"
#include "agent/SystemNetworkSource.h"
#include "async/AsyncQueue.h"
#include "os/log/SystemLog.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

/**
 * Turns every hint that the network may have changed into a stream of complete snapshots.
 *
 * Requests (the system's change notifications, the monitor's own start, and callers of
 * requestRefresh()) are debounced; each surviving request runs one refresh, which reads the
 * interfaces, the addresses less loopback and IPv6 link-local ones, and the public IPv4
 * address, and queues exactly one snapshot. At most one refresh runs at a time; requests that
 * arrive meanwhile run one more refresh when it ends.
 */
class NetworkMonitor : public QObject
{
    Q_OBJECT

public:
    /// Long enough for a link coming up to settle its addresses before anything is read.
    static constexpr std::chrono::milliseconds defaultDebounce = std::chrono::seconds(5);

    /// Addresses starting with one of these (case-sensitive) are left out of snapshots.
    static QStringList filterPrefixes();

    /// Starts at once: watches the source and asks for a first snapshot.
    explicit NetworkMonitor(
        std::unique_ptr<NetworkSnapshotSource> source = std::make_unique<SystemNetworkSource>(),
        std::chrono::milliseconds debounce = defaultDebounce, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    /// The snapshot stream: unbounded, never closed while the monitor lives, one consumer.
    AsyncQueue<NetworkContext> &networkContextSequence() { return m_networkContextSequence; }

    /// Senders of requestRefresh() write their reason through this handle.
    const SystemLog &logger() const { return m_logger; }

    QList<NetworkInterface> interfaces() const { return m_interfaces; }
    QList<NetworkAddress> addresses() const { return m_addresses; }

public Q_SLOTS:
    /// Asks for a snapshot; the debounce starts over with every request.
    void requestRefresh();
    /// The system reported a network change.
    void networkChanged();

private:
    void refresh();
    static QCoro::Task<> runRefreshes(QPointer<NetworkMonitor> self);
    QCoro::Task<std::optional<NetworkContext>> buildContext();
    void updateInterfaces();
    QList<NetworkAddress> addressList() const;

    std::unique_ptr<NetworkSnapshotSource> m_source;
    QTimer m_debounce;
    QList<NetworkInterface> m_interfaces;
    QList<NetworkAddress> m_addresses;
    AsyncQueue<NetworkContext> m_networkContextSequence;
    std::optional<QString> m_externalIpV4;
    std::optional<QString> m_externalIpv6; // never assigned
    SystemLog m_logger;
    bool m_refreshing = false;
    bool m_refreshRequested = false;
};

} // namespace ondrel
