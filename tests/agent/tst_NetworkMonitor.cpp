// SPDX-License-Identifier: MIT
#include <QTest>

#include "agent/NetworkMonitor.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/FakeNetworkSource.h"
#include "support/agent/NextSnapshot.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::nextSnapshot;

namespace {

// All the monitor's lines these tests check are filtered by this log category.
const QString category = QStringLiteral("NetworkMonitor");

// Keeps a raw pointer to the fake source the monitor owns and shares its state, so tests can
// change addresses, lookups or hold after the monitor has started.
struct Fixture
{
    explicit Fixture(std::chrono::milliseconds debounce)
    {
        auto fake = std::make_unique<test::FakeNetworkSource>(state);
        source = fake.get();
        monitor = std::make_unique<NetworkMonitor>(std::move(fake), debounce);
    }

    std::shared_ptr<test::FakeNetworkSource::State> state
        = std::make_shared<test::FakeNetworkSource::State>();
    test::FakeNetworkSource *source = nullptr;
    std::unique_ptr<NetworkMonitor> monitor;
};

// Counts captured lines of this category that equal line exactly.
qsizetype count(const test::LogCapture &capture, const QString &line)
{
    return capture.messages(category).count(line);
}

// An IPv4 address on eth0.
NetworkAddress v4(const QString &text)
{
    return { AddressType::IPv4, QStringLiteral("eth0"), text };
}

} // namespace

class NetworkMonitorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The startup request at 0 ms, a source change at 300 and a request at 600 each come within
    // 500 ms of the one before, so the timer restarts each time and fires once, near 1100 ms. The
    // startup reason is logged at info level, the later reasons at debug.
    void burstOfRequestsGivesOneRefresh()
    {
        const test::LogCapture capture;
        // Three requests spread over more than one debounce period: each one starts it over.
        Fixture f(500ms); // the start sends the first request
        QTest::qWait(300);
        f.source->emitChanged();
        QTest::qWait(300);
        f.monitor->requestRefresh();

        QVERIFY(nextSnapshot(*f.monitor));
        QTest::qWait(600); // a second refresh would have run by now
        QCOMPARE(f.state->lookupCount, 1);
        // nextSnapshot already took the only snapshot, so none is left queued.
        QVERIFY(f.monitor->networkContextSequence().isEmpty());
        QCOMPARE(capture.messages(category, QtInfoMsg),
            QStringList { QStringLiteral("Sending interface change because of startup") });
        QCOMPARE(capture.messages(category, QtDebugMsg),
            (QStringList {
                QStringLiteral("Sending interface change because network_change notification received"),
                QStringLiteral("Refreshing MAC address list"), QStringLiteral("Yielding network context") }));
    }

    // While the first refresh is held in its lookup, each request logs "Already refreshing,
    // ignoring", yet two such requests lead to exactly one follow-up refresh after release.
    void requestsDuringRefreshGiveOneFollowUp()
    {
        const test::LogCapture capture;
        Fixture f(20ms);
        f.state->hold = Wakeup();
        // Lookups are answered in order: the first refresh gets .1, the follow-up gets .2.
        f.state->lookups = { { QStringLiteral("203.0.113.1") }, { QStringLiteral("203.0.113.2") } };
        QTRY_COMPARE_WITH_TIMEOUT(
            f.state->lookupCount, 1, test::kStateWaitMs); // the first refresh waits for its lookup

        f.state->addresses = { v4(QStringLiteral("10.0.0.9")) };
        f.monitor->requestRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(
            count(capture, QStringLiteral("Already refreshing, ignoring")), 1, test::kStateWaitMs);
        f.monitor->requestRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(
            count(capture, QStringLiteral("Already refreshing, ignoring")), 2, test::kStateWaitMs);
        QCOMPARE(f.state->lookupCount, 1);

        f.state->release();
        const auto first = nextSnapshot(*f.monitor);
        QVERIFY(first);
        QCOMPARE(first->externalIPv4, std::optional(QStringLiteral("203.0.113.1")));
        // The address was set while the lookup was held, so this snapshot's address list was read
        // before the lookup.
        QVERIFY(first->internalAddresses.isEmpty());
        const auto followUp = nextSnapshot(*f.monitor);
        QVERIFY(followUp);
        QCOMPARE(followUp->externalIPv4, std::optional(QStringLiteral("203.0.113.2")));
        QCOMPARE(followUp->internalAddresses, QList { v4(QStringLiteral("10.0.0.9")) });

        // After the wait the count is still 2, so no third refresh followed.
        QTest::qWait(100);
        QCOMPARE(f.state->lookupCount, 2);
        QVERIFY(f.monitor->networkContextSequence().isEmpty());
    }

    // Loopback and IPv6 link-local addresses are dropped, and so is "::1a:2b"; IPv4 link-local
    // 169.254 addresses are kept.
    void addressFilter_data()
    {
        QTest::addColumn<NetworkAddress>("address");
        QTest::addColumn<bool>("kept");
        const auto v6 = [](const char *text) {
            return NetworkAddress { AddressType::IPv6, QStringLiteral("eth0"), QString::fromLatin1(text) };
        };
        QTest::newRow("127.0.0.1") << v4(QStringLiteral("127.0.0.1")) << false;
        QTest::newRow("127.x") << v4(QStringLiteral("127.8.9.10")) << false;
        QTest::newRow("::1") << v6("::1") << false;
        QTest::newRow("fe80:: with a zone") << v6("fe80::1c2:3ff:fe04:506%eth0") << false;
        QTest::newRow("::1a:2b shares the loopback prefix") << v6("::1a:2b") << false;
        QTest::newRow("169.254.x link-local IPv4") << v4(QStringLiteral("169.254.7.7")) << true;
        QTest::newRow("2001:db8::") << v6("2001:db8::5") << true;
        QTest::newRow("10.0.0.5") << v4(QStringLiteral("10.0.0.5")) << true;
    }

    void addressFilter()
    {
        QFETCH(NetworkAddress, address);
        QFETCH(bool, kept);
        Fixture f(1ms);
        // The address under test sits between two kept ones, so the check also covers that order
        // is kept.
        f.state->addresses = { v4(QStringLiteral("192.0.2.1")), address, v4(QStringLiteral("192.0.2.2")) };
        const auto snapshot = nextSnapshot(*f.monitor);
        QVERIFY(snapshot);
        const QList<NetworkAddress> expected = kept
            ? QList { v4(QStringLiteral("192.0.2.1")), address, v4(QStringLiteral("192.0.2.2")) }
            : QList { v4(QStringLiteral("192.0.2.1")), v4(QStringLiteral("192.0.2.2")) };
        QCOMPARE(snapshot->internalAddresses, expected);
    }

    // The interface list is compared as a set: a new order keeps the earlier list and logs
    // nothing, a changed type counts, no list at all keeps the last one, and an empty list
    // replaces it. The third value in each step is the running count of "Interface list changed"
    // lines.
    void interfaceListKeptUntilTheSetChanges()
    {
        const test::LogCapture capture;
        const QString changed = QStringLiteral("Interface list changed");
        const NetworkInterface a { QStringLiteral("eth0"), QStringLiteral("52:54:00:00:00:01"),
            NetworkInterfaceType::wired };
        const NetworkInterface b { QStringLiteral("wlan0"), QStringLiteral("52:54:00:00:00:02"),
            NetworkInterfaceType::wireless };
        NetworkInterface bRetyped = b;
        bRetyped.type = NetworkInterfaceType::other;

        // Each step: what the system lists, the list a snapshot then carries, lines so far.
        const QList<std::tuple<std::optional<QList<NetworkInterface>>, QList<NetworkInterface>, int>> steps {
            { QList { a, b }, { a, b }, 1 },
            { QList { b, a }, { a, b }, 1 }, // same set, new order
            { QList { a, bRetyped }, { a, bRetyped }, 2 },
            { std::nullopt, { a, bRetyped }, 2 }, // no list at all
            { QList<NetworkInterface> {}, {}, 3 },
        };

        Fixture f(1ms); // its first refresh runs once the event loop does
        f.state->interfaces = std::get<0>(steps[0]);
        QTRY_COMPARE_WITH_TIMEOUT(
            f.monitor->networkContextSequence().size(), std::size_t(1), test::kStateWaitMs);
        QCOMPARE(count(capture, changed), std::get<2>(steps[0]));
        // Each step waits until its snapshot is queued, so every step is its own refresh.
        for (int i = 1; i < steps.size(); ++i) {
            f.state->interfaces = std::get<0>(steps[i]);
            f.monitor->requestRefresh();
            QTRY_COMPARE_WITH_TIMEOUT(
                f.monitor->networkContextSequence().size(), std::size_t(i + 1), test::kStateWaitMs);
            QCOMPARE(count(capture, changed), std::get<2>(steps[i]));
        }
        // Nobody took them meanwhile: all are queued, in order.
        for (const auto &step : steps) {
            const auto snapshot = nextSnapshot(*f.monitor);
            QVERIFY(snapshot);
            QCOMPARE(snapshot->networkInterfaces, std::get<1>(step));
        }
    }

    // A lookup marked true fails and logs a critical line; one without a value or mark logs
    // nothing. Neither clears an address once one is known; the first failure gives nullopt only
    // because none is known yet.
    void publicAddressSurvivesFailedLookups()
    {
        const test::LogCapture capture;
        Fixture f(1ms);
        using Lookup = test::FakeNetworkSource::Lookup;
        f.state->lookups = { Lookup { std::nullopt, true }, Lookup { QStringLiteral("203.0.113.7") },
            Lookup { std::nullopt }, Lookup { std::nullopt, true } };
        const QList<std::optional<QString>> expected { std::nullopt, QStringLiteral("203.0.113.7"),
            QStringLiteral("203.0.113.7"), QStringLiteral("203.0.113.7") };
        for (const auto &address : expected) {
            const auto snapshot = nextSnapshot(*f.monitor);
            QVERIFY(snapshot);
            QCOMPARE(snapshot->externalIPv4, address);
            QCOMPARE(snapshot->externalIPv6, std::optional<QString>());
            // Each request drives the next lookup in the list.
            f.monitor->requestRefresh();
        }
        const QString failure = QStringLiteral("Error fetching ipv4 address lookup failed on purpose");
        QCOMPARE(capture.messages(category, QtCriticalMsg), (QStringList { failure, failure }));
    }

    // The fixture, and the monitor with it, is destroyed while its first refresh is held in the
    // lookup; the shared state stays alive through this pointer, so release() can run afterwards.
    void monitorMayGoDuringRefresh()
    {
        auto state = std::make_shared<test::FakeNetworkSource::State>();
        {
            Fixture f(1ms);
            state = f.state;
            state->hold = Wakeup();
            QTRY_COMPARE_WITH_TIMEOUT(state->lookupCount, 1, test::kStateWaitMs);
        }
        state->release();
        QTest::qWait(20); // the held refresh resumes and must leave without touching the monitor
    }
};

ONDREL_TEST(NetworkMonitorTest)
#include "tst_NetworkMonitor.moc"
