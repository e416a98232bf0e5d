// SPDX-License-Identifier: MIT
#include <QRegularExpression>
#include <QTest>

#include "agent/NetworkMonitor.h"
#include "agent/SystemNetworkSource.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/LogCapture.h"
#include "support/NetworkNamespace.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

QCoro::Task<std::optional<NetworkContext>> takeNext(AsyncQueue<NetworkContext> *queue)
{
    co_return co_await queue->next();
}

std::optional<NetworkContext> nextSnapshot(NetworkMonitor &monitor)
{
    const auto taken = test::awaitValue(takeNext(&monitor.networkContextSequence()), 20s);
    return taken ? *taken : std::nullopt;
}

QStringList interfaceNames(const NetworkContext &context)
{
    QStringList names;
    for (const NetworkInterface &entry : context.networkInterfaces)
        names << entry.name;
    names.sort();
    return names;
}

} // namespace

/// The monitor on the real system layer, inside a network namespace of its own.
class NetworkMonitorNamespaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkChangeGivesSnapshot()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const std::optional<QString> sysfs = ns.mountSysfs();
        QVERIFY(sysfs);
        test::HttpResponder lookup; // on this namespace's loopback
        lookup.answerAll(test::HttpAnswer::json(200, R"({"ip":"203.0.113.9"})"));

        const test::LogCapture capture;
        auto source
            = std::make_unique<SystemNetworkSource>(*sysfs, lookup.url(QStringLiteral("/?format=json")), 5s);
        QVERIFY(source->watchesChanges());
        NetworkMonitor monitor(std::move(source), 50ms);

        const auto first = nextSnapshot(monitor);
        QVERIFY(first);
        QVERIFY(first->networkInterfaces.isEmpty()); // only loopback so far
        QVERIFY(first->internalAddresses.isEmpty()); // 127.0.0.1 and ::1 are filtered
        QCOMPARE(first->externalIPv4, std::optional(QStringLiteral("203.0.113.9")));

        QVERIFY(ns.run(QStringLiteral("ip"),
            { QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("ondrel-a"),
                QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                QStringLiteral("name"), QStringLiteral("ondrel-b") }));
        QVERIFY(ns.run(QStringLiteral("ip"),
            { QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.200.0.1/24"),
                QStringLiteral("dev"), QStringLiteral("ondrel-a") }));

        // Only the kernel's notifications ask for snapshots now; a burst may give more than one.
        const NetworkAddress added { AddressType::IPv4, QStringLiteral("ondrel-a"),
            QStringLiteral("10.200.0.1") };
        std::optional<NetworkContext> latest;
        do {
            latest = nextSnapshot(monitor);
            QVERIFY2(latest, "no snapshot after the link change");
        } while (!latest->internalAddresses.contains(added));
        QCOMPARE(interfaceNames(*latest),
            (QStringList { QStringLiteral("ondrel-a"), QStringLiteral("ondrel-b") }));
        const QRegularExpression macForm(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{2}(:[0-9a-f]{2}){5}")));
        for (const NetworkInterface &entry : latest->networkInterfaces) {
            QCOMPARE(entry.type, NetworkInterfaceType::other); // veth has no device behind it
            QVERIFY2(macForm.match(entry.hardwareAddress).hasMatch(), qPrintable(entry.hardwareAddress));
        }
        QVERIFY(capture.contains(
            QStringLiteral("Sending interface change because network_change notification received")));
    }
};

ONDREL_TEST(NetworkMonitorNamespaceTest)
#include "tst_NetworkMonitorNamespace.moc"
