// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ondrel {

enum class AddressType { IPv6, IPv4 };

QString rawValue(AddressType type);
/// Exactly "IPv6" or "IPv4"; none for any other text.
std::optional<AddressType> addressTypeFromRawValue(QStringView text);

enum class NetworkInterfaceType { wired, wireless, other };

/// One address of a snapshot: its family, the interface that carries it, the numeric text.
struct NetworkAddress
{
    AddressType type = AddressType::IPv4;
    QString name;
    QString address;

    /// The raw type followed directly by the address ("IPv410.1.2.3"); not the interface.
    QString id() const;
    bool operator==(const NetworkAddress &other) const;
};

size_t qHash(const NetworkAddress &address, size_t seed = 0);

/// One interface of a snapshot.
struct NetworkInterface
{
    QString name;
    QString hardwareAddress;
    NetworkInterfaceType type = NetworkInterfaceType::other;

    /// The name followed directly by the hardware address.
    QString id() const;
    bool operator==(const NetworkInterface &other) const;
};

size_t qHash(const NetworkInterface &networkInterface, size_t seed = 0);

/// One network snapshot. `externalIPv6` is never filled.
struct NetworkContext
{
    std::optional<QString> externalIPv4;
    QList<NetworkAddress> internalAddresses;
    std::optional<QString> externalIPv6;
    QList<NetworkInterface> networkInterfaces;
};

} // namespace ondrel
