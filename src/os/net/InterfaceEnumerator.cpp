// SPDX-License-Identifier: MIT
#include "os/net/InterfaceEnumerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <net/if_arp.h>
#include <net/if.h>

namespace ondrel {

namespace {

// Gives none when the file cannot be opened, for instance when the attribute is absent or the
// interface is gone. Trimming drops the newline at the end of sysfs values.
std::optional<QByteArray> readAttribute(const QDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().trimmed();
}

std::optional<qint64> numberAttribute(const QDir &dir, const QString &name)
{
    const auto text = readAttribute(dir, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Base 0 accepts both "0x1003" (read as 4099) and "772".
    const qint64 value = text->toLongLong(&ok, 0); // "flags" is written in hexadecimal
    return ok ? std::optional(value) : std::nullopt;
}

// Point-to-point and tunnel devices report no address or one of zeros: neither names hardware.
bool isHardwareAddress(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    // For example, "00:00:00:00:00:00" gives false and "00:1a:2b:3c:4d:5e" gives true.
    return std::any_of(text.begin(), text.end(), [](char c) { return c != '0' && c != ':'; });
}

// Wireless is tested first because the ARP-type test below would otherwise classify an interface
// as Wired.
SystemInterface::Kind kindOf(const QDir &dir, qint64 arpType)
{
    if (QFileInfo::exists(dir.filePath(QStringLiteral("wireless")))
        || QFileInfo::exists(dir.filePath(QStringLiteral("phy80211"))))
        return SystemInterface::Kind::Wireless;
    // Virtual Ethernet (bridges, veth, bonds) has no bus device behind it.
    if (arpType == ARPHRD_ETHER && QFileInfo::exists(dir.filePath(QStringLiteral("device"))))
        return SystemInterface::Kind::Wired;
    return SystemInterface::Kind::Other;
}

} // namespace

InterfaceEnumerator::InterfaceEnumerator(QString sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot))
{ }

std::optional<QList<SystemInterface>> InterfaceEnumerator::interfaces() const
{
    const QDir netDir(m_sysfsRoot + QStringLiteral("/class/net"));
    if (!netDir.exists())
        return std::nullopt;

    struct Entry
    {
        qint64 index;
        SystemInterface interface;
    };
    QList<Entry> entries;
    const QStringList names = netDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QDir dir(netDir.filePath(name));
        // A missing type becomes -1, which matches no ARPHRD value; missing flags become 0.
        const qint64 arpType = numberAttribute(dir, QStringLiteral("type")).value_or(-1);
        const qint64 flags = numberAttribute(dir, QStringLiteral("flags")).value_or(0);
        if (arpType == ARPHRD_LOOPBACK || (flags & IFF_LOOPBACK))
            continue;
        const auto address = readAttribute(dir, QStringLiteral("address"));
        if (!address || !isHardwareAddress(*address))
            continue;
        // An interface that vanished mid-listing has no index left; it sorts last.
        const qint64 index
            = numberAttribute(dir, QStringLiteral("ifindex")).value_or(std::numeric_limits<qint64>::max());
        // The address is lower-cased so the header's format holds whatever case sysfs uses.
        entries.append({ index, { name, QString::fromLatin1(*address).toLower(), kindOf(dir, arpType) } });
    }
    // The sort is stable, so interfaces with equal indexes keep the name order from entryList.
    // This applies to all the vanished ones, which share the maximum.
    std::stable_sort(
        entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.index < b.index; });

    QList<SystemInterface> result;
    result.reserve(entries.size());
    for (const Entry &entry : entries)
        result.append(entry.interface);
    return result;
}

} // namespace ondrel
