// SPDX-License-Identifier: MIT
#include <QDBusConnection>
#include <QSysInfo>
#include <QTest>

#include "os/desktop/ComputerName.h"
#include "support/AwaitTask.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

// The pid makes the name unique to this test process, so parallel runs on one session bus do not
// compete for it.
const QString service = QStringLiteral("org.ondrel.test.Hostname%1").arg(QCoreApplication::applicationPid());

} // namespace

/// The host-name service's one property that the agent reads.
class FakeHostnameService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.hostname1")
    Q_PROPERTY(QString PrettyHostname READ prettyHostname)

public:
    explicit FakeHostnameService(QString pretty)
        : m_pretty(std::move(pretty))
    { }
    // Exported as PrettyHostname; an empty or blank value tests the fallback.
    QString prettyHostname() const { return m_pretty; }

private:
    QString m_pretty;
};

class ComputerNameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data()
    {
        QTest::addColumn<bool>("serviceRuns");
        QTest::addColumn<QString>("pretty");
        // The pretty name when it is not blank, otherwise the machine's host name; "blank" means
        // spaces only.
        QTest::addColumn<QString>("expected");
        QTest::newRow("pretty name") << true << QStringLiteral("J\u00f6rg's Laptop")
                                     << QStringLiteral("J\u00f6rg's Laptop");
        QTest::newRow("no pretty name") << true << QString() << QSysInfo::machineHostName();
        QTest::newRow("blank pretty name") << true << QStringLiteral("  ") << QSysInfo::machineHostName();
        QTest::newRow("no name service") << false << QString() << QSysInfo::machineHostName();
    }

    void lookup()
    {
        QFETCH(bool, serviceRuns);
        QFETCH(QString, pretty);
        QFETCH(QString, expected);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (run inside scripts/with-test-session)");
        FakeHostnameService fake(pretty);
        // The object and name are registered only when the row wants a running service; otherwise
        // the name stays unowned.
        if (serviceRuns) {
            QVERIFY(bus.registerObject(
                QStringLiteral("/org/freedesktop/hostname1"), &fake, QDBusConnection::ExportAllProperties));
            QVERIFY(bus.registerService(service));
        }
        // A connection of its own, so the call goes through the bus like hostnamed's would.
        const QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, service);
        const auto name = test::awaitValue(ComputerName(client, service).lookup());
        // Cleanup comes before the comparison, because a failing QCOMPARE returns at once and
        // would leave the name and object registered for the next row.
        QDBusConnection::disconnectFromBus(service);
        bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/hostname1"));
        // The outer optional comes from awaitValue and the inner one from the lookup; both must
        // hold the expected name.
        QCOMPARE(name, std::optional(std::optional(expected)));
    }

    void noBusFallsBackToHostName()
    {
        // Even on a connection that was never made, the lookup must still give the host name.
        const auto name
            = test::awaitValue(ComputerName(QDBusConnection(QStringLiteral("never-connected"))).lookup());
        QCOMPARE(name, std::optional(std::optional(QSysInfo::machineHostName())));
    }
};

ONDREL_TEST(ComputerNameTest)
#include "tst_ComputerName.moc"
