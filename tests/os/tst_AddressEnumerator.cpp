// SPDX-License-Identifier: MIT
#include <QHostAddress>
#include <QTest>

#include "os/net/AddressEnumerator.h"
#include "support/TestRegistry.h"

using namespace ondrel;

class AddressEnumeratorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsNumericAddressesOfTheSystem()
    {
        // Each entry must name its interface and parse as an IP address once any %zone suffix is
        // cut; fe80::1%eth0, for example, parses as fe80::1. The family flag must agree with the
        // parsed protocol.
        const QList<SystemAddress> found = AddressEnumerator().addresses();
        bool loopback = false;
        for (const SystemAddress &entry : found) {
            QVERIFY(!entry.interfaceName.isEmpty());
            // Only IP families, in numeric form (a zone suffix aside).
            const QHostAddress parsed(entry.address.section(QLatin1Char('%'), 0, 0));
            QVERIFY2(!parsed.isNull(), qPrintable(entry.address));
            QCOMPARE(parsed.protocol() == QAbstractSocket::IPv4Protocol,
                entry.family == SystemAddress::Family::IPv4);
            if (entry.address == QStringLiteral("127.0.0.1") && entry.interfaceName == QStringLiteral("lo"))
                loopback = true;
        }
        QVERIFY(loopback);
    }
};

ONDREL_TEST(AddressEnumeratorTest)
#include "tst_AddressEnumerator.moc"
