// SPDX-License-Identifier: MIT
#include "agent/SystemNetworkSource.h"

#include "os/net/NetworkChangeSource.h"

namespace ondrel {

namespace {

NetworkInterfaceType interfaceType(SystemInterface::Kind kind)
{
    switch (kind) {
    case SystemInterface::Kind::Wired:
        return NetworkInterfaceType::wired;
    case SystemInterface::Kind::Wireless:
        return NetworkInterfaceType::wireless;
    case SystemInterface::Kind::Other:
        // Other falls through to the shared return, which also covers any value outside the three
        // named cases.
        break;
    }
    return NetworkInterfaceType::other;
}

} // namespace

SystemNetworkSource::SystemNetworkSource(
    QString sysfsRoot, QUrl lookupUrl, std::chrono::milliseconds lookupTimeout, QObject *parent)
    : NetworkSnapshotSource(parent)
    , m_changes(new NetworkChangeSource(SystemLog::agent(QStringLiteral("NetworkMonitor")), this))
    , m_interfaces(std::move(sysfsRoot))
    , m_lookupUrl(std::move(lookupUrl))
    , m_lookupTimeout(lookupTimeout)
{
    // A signal-to-signal connection: every change the system reports is re-emitted as this
    // source's changed().
    connect(m_changes, &NetworkChangeSource::changed, this, &NetworkSnapshotSource::changed);
}

bool SystemNetworkSource::watchesChanges() const
{
    return m_changes->isAvailable();
}

std::optional<QList<NetworkInterface>> SystemNetworkSource::interfaces()
{
    const auto found = m_interfaces.interfaces();
    // An enumerator that cannot list passes on as none, which makes the monitor keep its previous
    // interface list.
    if (!found)
        return std::nullopt;
    QList<NetworkInterface> result;
    result.reserve(found->size());
    for (const SystemInterface &entry : *found)
        result.append({ entry.name, entry.hardwareAddress, interfaceType(entry.kind) });
    return result;
}

QList<NetworkAddress> SystemNetworkSource::addresses()
{
    QList<NetworkAddress> result;
    for (const SystemAddress &entry : m_addresses.addresses()) {
        const AddressType type
            = entry.family == SystemAddress::Family::IPv4 ? AddressType::IPv4 : AddressType::IPv6;
        result.append({ type, entry.interfaceName, entry.address });
    }
    return result;
}

// The stored lookup timeout becomes the client's no-progress limit; the total limit stays at the
// client's default.
QCoro::Task<std::optional<QString>> SystemNetworkSource::publicIPv4()
{
    // A new client for every lookup; its task does not need the client to stay.
    return PublicIPClient(m_lookupUrl, m_lookupTimeout).fetch();
}

} // namespace ondrel
