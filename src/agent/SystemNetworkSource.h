// SPDX-License-Identifier: MIT
#pragma once

#include <QUrl>

#include <chrono>

#include "agent/NetworkSnapshotSource.h"
#include "agent/PublicIPClient.h"
#include "os/net/AddressEnumerator.h"
#include "os/net/InterfaceEnumerator.h"

namespace ondrel {

class NetworkChangeSource;

/// The production snapshot source: rtnetlink changes, sysfs interfaces, getifaddrs
/// addresses and a fresh public-address client for every lookup.
class SystemNetworkSource final : public NetworkSnapshotSource
{
    Q_OBJECT

public:
    explicit SystemNetworkSource(QString sysfsRoot = QStringLiteral("/sys"),
        QUrl lookupUrl = PublicIPClient::defaultLookupUrl(),
        std::chrono::milliseconds lookupTimeout = PublicIPClient::defaultTimeout, QObject *parent = nullptr);

    /// False when the system's change notifications cannot be received.
    bool watchesChanges() const;

    std::optional<QList<NetworkInterface>> interfaces() override;
    QList<NetworkAddress> addresses() override;
    QCoro::Task<std::optional<QString>> publicIPv4() override;

private:
    NetworkChangeSource *m_changes;
    InterfaceEnumerator m_interfaces;
    AddressEnumerator m_addresses;
    QUrl m_lookupUrl;
    std::chrono::milliseconds m_lookupTimeout;
};

} // namespace ondrel
