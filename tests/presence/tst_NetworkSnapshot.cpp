// SPDX-License-Identifier: MIT
#include <QSet>
#include <QTest>

#include "presence/model/NetworkSnapshot.h"
#include "support/TestRegistry.h"

using namespace ondrel;

class NetworkSnapshotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressIdentityLeavesOutTheInterface()
    {
        // Two addresses that differ only in their interface.
        const NetworkAddress onWire { AddressType::IPv4, QStringLiteral("en0"), QStringLiteral("10.1.2.3") };
        const NetworkAddress onAir { AddressType::IPv4, QStringLiteral("en1"), QStringLiteral("10.1.2.3") };
        // The id is the type's raw name directly followed by the address text, with no interface.
        QCOMPARE(onWire.id(), QStringLiteral("IPv410.1.2.3"));
        QCOMPARE(onAir.id(), onWire.id());
        // Equality and hashing do include the interface, so equal ids still give two set entries.
        QVERIFY(onWire != onAir);
        QCOMPARE((QSet<NetworkAddress> { onWire, onAir }).size(), 2);
        QCOMPARE(
            (NetworkAddress { AddressType::IPv6, QStringLiteral("en0"), QStringLiteral("fd00::1") }).id(),
            QStringLiteral("IPv6fd00::1"));
        QCOMPARE(addressTypeFromRawValue(u"IPv4"), AddressType::IPv4);
        // Raw values are matched case-sensitively, so lowercase gives nothing.
        QCOMPARE(addressTypeFromRawValue(u"ipv4"), std::nullopt);
    }

    void interfaceEqualityIncludesType()
    {
        const NetworkInterface wired { QStringLiteral("en0"), QStringLiteral("aa:bb:cc:dd:ee:ff"),
            NetworkInterfaceType::wired };
        NetworkInterface other = wired;
        // Only the type differs, and the id, built from name and hardware address, leaves it out.
        other.type = NetworkInterfaceType::other;
        QCOMPARE(wired.id(), QStringLiteral("en0aa:bb:cc:dd:ee:ff"));
        QCOMPARE(other.id(), wired.id());
        QVERIFY(wired != other);
        // A copy compares equal and hashes alike, so the set keeps one entry.
        QCOMPARE((QSet<NetworkInterface> { wired, NetworkInterface(wired) }).size(), 1);
    }
};

ONDREL_TEST(NetworkSnapshotTest)
#include "tst_NetworkSnapshot.moc"
