// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

namespace ondrel {

/// One IPv4 or IPv6 address of an interface, in numeric host form.
struct SystemAddress
{
    enum class Family { IPv4, IPv6 };

    Family family = Family::IPv4;
    QString interfaceName;
    QString address; // link-local IPv6 addresses carry their zone ("fe80::1%eth0")
};

/// The interface addresses of the system, in the order the system lists them.
class AddressEnumerator
{
public:
    /// Empty when the system cannot list them. Entries of other families, entries without
    /// an address or an interface name, and addresses that cannot be formatted are left out.
    QList<SystemAddress> addresses() const;
};

} // namespace ondrel
