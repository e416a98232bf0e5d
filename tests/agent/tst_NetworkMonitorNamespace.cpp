// SPDX-License-Identifier: MIT
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "agent/NetworkMonitor.h"
#include "agent/SystemNetworkSource.h"
#include "support/HttpResponder.h"
#include "support/LogCapture.h"
#include "support/NetworkNamespace.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/NextSnapshot.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::nextSnapshot;

namespace {

QStringList interfaceNames(const NetworkContext &context)
{
    QStringList names;
    for (const NetworkInterface &entry : context.networkInterfaces)
        names << entry.name;
    names.sort();
    return names;
}

const QString notified
    = QStringLiteral("Sending interface change because network_change notification received");

bool runIp(const test::NetworkNamespace &ns, const QString &arguments)
{
    return ns.run(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
}

/// The address both tests add to "ondrel-a".
NetworkAddress addedAddress()
{
    return { AddressType::IPv4, QStringLiteral("ondrel-a"), QStringLiteral("10.200.0.1") };
}

/// The monitor's snapshots until one holds `address` (a burst of notices may give several
/// before it); none, with the test failed, when the monitor gives no more.
std::optional<NetworkContext> snapshotWith(NetworkMonitor &monitor, const NetworkAddress &address)
{
    std::optional<NetworkContext> latest;
    do
        latest = nextSnapshot(monitor);
    while (latest && !latest->internalAddresses.contains(address));
    return latest;
}

/// Whether every rtnetlink socket of the calling thread's namespace has read all that the
/// kernel queued for it: after a change, the moment a reader has seen it.
bool routeSocketsDrained()
{
    QFile table(QStringLiteral("/proc/thread-self/net/netlink"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Columns: sk Eth Pid Groups Rmem ...; Eth 0 is rtnetlink, Rmem the bytes queued.
    for (const QByteArray &line : table.readAll().split('\n').mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1] == "0" && fields[4] != "0")
            return false;
    }
    return true;
}

/// Holds a tap device open as its program would; the kernel turns its carrier on, and off
/// again on close, and reports both with no changed-flags bits set.
class TapAttachment
{
public:
    explicit TapAttachment(const char *name)
        : m_fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC))
    {
        ifreq request {};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        if (m_fd >= 0 && ::ioctl(m_fd, TUNSETIFF, &request) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TapAttachment()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TapAttachment(const TapAttachment &) = delete;
    TapAttachment &operator=(const TapAttachment &) = delete;

    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString sysfsText(const QString &sysfs, const QString &path)
{
    QFile file(sysfs + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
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

        QVERIFY(runIp(ns, QStringLiteral("link add ondrel-a type veth peer name ondrel-b")));
        QVERIFY(runIp(ns, QStringLiteral("address add 10.200.0.1/24 dev ondrel-a")));

        // Only the kernel's notifications ask for snapshots now.
        const std::optional<NetworkContext> latest = snapshotWith(monitor, addedAddress());
        QVERIFY2(latest, "no snapshot after the link change");
        QCOMPARE(interfaceNames(*latest),
            (QStringList { QStringLiteral("ondrel-a"), QStringLiteral("ondrel-b") }));
        const QRegularExpression macForm(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{2}(:[0-9a-f]{2}){5}")));
        for (const NetworkInterface &entry : latest->networkInterfaces) {
            QCOMPARE(entry.type, NetworkInterfaceType::other); // veth has no device behind it
            QVERIFY2(macForm.match(entry.hardwareAddress).hasMatch(), qPrintable(entry.hardwareAddress));
        }
        QVERIFY(capture.contains(notified));
    }

    void onlyRealChangesAskForSnapshots()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const std::optional<QString> sysfs = ns.mountSysfs();
        QVERIFY(sysfs);
        // No IPv6: its address configuration would go on changing addresses after the links come up.
        QVERIFY(ns.setSysctl(QStringLiteral("net/ipv6/conf/all/disable_ipv6"), QStringLiteral("1")));
        QVERIFY(ns.setSysctl(QStringLiteral("net/ipv6/conf/default/disable_ipv6"), QStringLiteral("1")));
        test::HttpResponder lookup;
        lookup.answerAll(test::HttpAnswer::json(200, R"({"ip":"203.0.113.9"})"));

        // Links that are there and settled before the monitor starts, so it must learn their state.
        QVERIFY(runIp(ns, QStringLiteral("link add ondrel-a type veth peer name ondrel-b")));
        QVERIFY(runIp(ns, QStringLiteral("link set ondrel-a up")));
        QVERIFY(runIp(ns, QStringLiteral("link set ondrel-b up")));
        QVERIFY(runIp(ns, QStringLiteral("tuntap add ondrel-t mode tap")));
        QVERIFY(runIp(ns, QStringLiteral("link set ondrel-t up")));
        for (const char *name : { "ondrel-a", "ondrel-b" })
            QTRY_COMPARE_WITH_TIMEOUT(
                sysfsText(*sysfs, QStringLiteral("/class/net/%1/operstate").arg(QLatin1String(name))),
                QStringLiteral("up"), test::kStateWaitMs);

        const test::LogCapture capture;
        NetworkMonitor monitor(
            std::make_unique<SystemNetworkSource>(*sysfs, lookup.url(QStringLiteral("/?format=json")), 5s),
            50ms);
        QVERIFY(nextSnapshot(monitor)); // the one of the start

        // What changes neither links, addresses nor carriers, as a Wi-Fi scan does not.
        for (int round = 0; round < 5; ++round)
            QVERIFY(runIp(ns, QStringLiteral("link set ondrel-a alias desk-%1").arg(round)));
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs);
        QVERIFY2(!capture.contains(notified), "a link message that changes nothing asked for a snapshot");

        // The carrier alone.
        const TapAttachment tap("ondrel-t");
        QVERIFY(tap.isOpen());
        QVERIFY2(nextSnapshot(monitor), "no snapshot after the carrier came up");
        QVERIFY(capture.contains(notified));

        QVERIFY(runIp(ns, QStringLiteral("address add 10.200.0.1/24 dev ondrel-a")));
        QVERIFY2(snapshotWith(monitor, addedAddress()), "no snapshot after the address change");
    }
};

ONDREL_TEST(NetworkMonitorNamespaceTest)
#include "tst_NetworkMonitorNamespace.moc"
