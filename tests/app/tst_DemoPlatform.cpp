// SPDX-License-Identifier: MIT
#include <QTest>

#include "DemoPlatform.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

// Builds an interface address entry from an address and a prefix length.
QNetworkAddressEntry entry(const QString &ip, int prefixLength)
{
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(ip));
    entry.setPrefixLength(prefixLength);
    return entry;
}

} // namespace

class DemoPlatformTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The demo's location must hold this machine's own address, whatever its interfaces.
    void machineRange_data()
    {
        QTest::addColumn<QList<QNetworkAddressEntry>>("entries");
        QTest::addColumn<QString>("range");
        QTest::newRow("loopback only") << QList { entry(u"127.0.0.1"_s, 8) } << u"127.0.0.0/8"_s;
        QTest::newRow("nothing") << QList<QNetworkAddressEntry>() << u"127.0.0.0/8"_s;
        QTest::newRow("the first routable IPv4 network") << QList { entry(u"127.0.0.1"_s, 8),
            entry(u"fe80::1"_s, 64), entry(u"169.254.3.4"_s, 16), entry(u"10.20.30.40"_s, 20),
            entry(u"192.168.1.5"_s, 24) } << u"10.20.16.0/20"_s;
        // A /32 prefix keeps the whole address as the network.
        QTest::newRow("a host route") << QList { entry(u"203.0.113.7"_s, 32) } << u"203.0.113.7/32"_s;
    }

    void machineRange()
    {
        QFETCH(QList<QNetworkAddressEntry>, entries);
        QFETCH(QString, range);
        QCOMPARE(demo::DemoPlatform::machineRange(entries), range);
    }

    // The settings it writes point at it, and its file names the range.
    void settingsAndFile()
    {
        // The platform is made with a given range and must already be listening when constructed.
        demo::DemoPlatform platform({ .cidrRange = u"10.1.0.0/16"_s });
        QVERIFY(platform.isListening());
        const QJsonObject settings = platform.managedSettings();
        // The managed settings carry the platform's own endpoint and registration key, so an agent
        // given them talks to this platform.
        QCOMPARE(settings.value(u"agentEndpoint"_s).toString(), platform.endpoint().toString());
        QCOMPARE(settings.value(u"registrationKey"_s).toString(), platform.registrationKey());
        QVERIFY(platform.fingerprintFile().contains("10.1.0.0/16"));
        // The endpoint is on the loopback address.
        QCOMPARE(platform.endpoint().host(), u"127.0.0.1"_s);
    }
};

ONDREL_TEST(DemoPlatformTest)
#include "tst_DemoPlatform.moc"
