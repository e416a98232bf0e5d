// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ondrel {

/// One network interface as sysfs describes it.
struct SystemInterface
{
    enum class Kind { Wired, Wireless, Other };

    QString name;
    QString hardwareAddress; // lower-case, colon-separated
    Kind kind = Kind::Other;
};

/**
 * Lists the network interfaces under <sysfs root>/class/net in interface-index order,
 * leaving out loopback interfaces and those without a hardware address.
 */
class InterfaceEnumerator
{
public:
    explicit InterfaceEnumerator(QString sysfsRoot = QStringLiteral("/sys"));

    /// None when the interface folder cannot be read at all.
    std::optional<QList<SystemInterface>> interfaces() const;

private:
    QString m_sysfsRoot;
};

} // namespace ondrel
