// SPDX-License-Identifier: MIT
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent/NetworkMonitor.h"
#include "agent/SystemNetworkSource.h"
#include "os/net/NetlinkSocket.h"
#include "os/net/NetworkChangeSource.h"
#include "support/HttpResponder.h"
#include "support/LogCapture.h"
#include "support/NetworkNamespace.h"
#include "support/StateWait.h"
#include "support/TestLog.h"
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

/// The monitor's snapshots until one `fits` (a burst of notices may give several before it);
/// none, with the test failed, when the monitor gives no more.
std::optional<NetworkContext> snapshotWhere(
    NetworkMonitor &monitor, const std::function<bool(const NetworkContext &)> &fits)
{
    std::optional<NetworkContext> latest;
    do
        latest = nextSnapshot(monitor);
    while (latest && !fits(*latest));
    return latest;
}

std::optional<NetworkContext> snapshotWith(NetworkMonitor &monitor, const NetworkAddress &address)
{
    return snapshotWhere(
        monitor, [&](const NetworkContext &context) { return context.internalAddresses.contains(address); });
}

qsizetype notices(const test::LogCapture &capture)
{
    return capture.messages().count(notified);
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

/// Whether the kernel dropped messages for an rtnetlink socket of the calling thread's namespace.
bool routeSocketsDropped()
{
    QFile table(QStringLiteral("/proc/thread-self/net/netlink"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Columns: sk Eth Pid Groups Rmem Wmem Dump Locks Drops ...
    for (const QByteArray &line : table.readAll().split('\n').mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 8 && fields[1] == "0" && fields[8] != "0")
            return true;
    }
    return false;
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

/// Counts the address messages the kernel sends, as the monitor receives them.
class AddressMessages
{
public:
    AddressMessages()
        : m_socket(NETLINK_ROUTE, RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR,
            test::testLog(QStringLiteral("Test")), QStringLiteral("Address messages"),
            QStringLiteral("rtnetlink"))
    { }

    bool isOpen() const { return m_socket.isOpen(); }

    /// RTM_NEWADDR messages read so far.
    int added()
    {
        alignas(nlmsghdr) std::array<char, 16384> buffer;
        for (NetlinkSocket::Read read = m_socket.read(buffer); read.status == NetlinkSocket::Status::Message;
             read = m_socket.read(buffer)) {
            nlmsghdr header;
            for (qsizetype at = 0; read.size - at >= qsizetype(sizeof header);
                 at += NLMSG_ALIGN(qsizetype(header.nlmsg_len))) {
                std::memcpy(&header, buffer.data() + at, sizeof header);
                if (header.nlmsg_len < sizeof header)
                    break;
                m_added += header.nlmsg_type == RTM_NEWADDR ? 1 : 0;
            }
        }
        return m_added;
    }

private:
    NetlinkSocket m_socket;
    int m_added = 0;
};

/// Sends out of the interface `index` what a router on its link sends every few minutes: an
/// advertisement of the prefix 2001:db8:1::/64 for addresses of the hosts' own making.
bool advertisePrefix(int index)
{
    const int fd = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0)
        return false;
    const int hops = 255; // hosts drop advertisements that crossed a router
    const int loop = 0; // not to the sending link itself, which would take the prefix too
    std::array<quint8, 48> packet {};
    packet[0] = 134; // router advertisement; the kernel fills in the checksum
    packet[4] = 64; // hop limit to use; router lifetime 0: not a default router
    quint8 *option = packet.data() + 16;
    option[0] = 3; // prefix information, 4 times 8 bytes
    option[1] = 4;
    option[2] = 64;
    option[3] = 0xC0; // on the link; for stateless address configuration
    qToBigEndian<quint32>(86400, option + 4); // valid lifetime
    qToBigEndian<quint32>(14400, option + 8); // preferred lifetime
    const std::array<quint8, 6> prefix { 0x20, 0x01, 0x0d, 0xb8, 0x00, 0x01 };
    std::memcpy(option + 16, prefix.data(), prefix.size());
    sockaddr_in6 allNodes {};
    allNodes.sin6_family = AF_INET6;
    allNodes.sin6_scope_id = quint32(index);
    const bool sent = index != 0 && ::inet_pton(AF_INET6, "ff02::1", &allNodes.sin6_addr) == 1
        && ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) == 0
        && ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) == 0
        && ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop) == 0
        && ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&allNodes),
               sizeof allNodes)
            == ssize_t(packet.size());
    ::close(fd);
    return sent;
}

/// Whether `interface` has IPv6 addresses and none of them is still checked for duplicates:
/// a tentative address is not renewed, and cannot send.
bool ipv6Settled(const QString &interface)
{
    QFile table(QStringLiteral("/proc/thread-self/net/if_inet6"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Columns: address, index, prefix length, scope, flags, name.
    constexpr uint tentative = 0x40;
    bool any = false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[5] != interface.toLatin1())
            continue;
        if (fields[4].toUInt(nullptr, 16) & tentative)
            return false;
        any = true;
    }
    return any;
}

bool hasInterface(const NetworkContext &context, const QString &name, const QString &hardwareAddress)
{
    return std::any_of(context.networkInterfaces.cbegin(), context.networkInterfaces.cend(),
        [&](const NetworkInterface &entry) {
            return entry.name == name && entry.hardwareAddress == hardwareAddress;
        });
}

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

    void renewedAddressesAskForNoSnapshot()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const std::optional<QString> sysfs = ns.mountSysfs();
        QVERIFY(sysfs);
        // No duplicate detection: addresses are usable at once, and renewed from the first advertisement.
        for (const char *conf : { "all", "default" })
            QVERIFY(ns.setSysctl(
                QStringLiteral("net/ipv6/conf/%1/accept_dad").arg(QLatin1String(conf)), QStringLiteral("0")));
        test::HttpResponder lookup;
        lookup.answerAll(test::HttpAnswer::json(200, R"({"ip":"203.0.113.9"})"));

        QVERIFY(runIp(ns, QStringLiteral("link add ondrel-a type veth peer name ondrel-b")));
        QVERIFY(runIp(ns, QStringLiteral("link set ondrel-a up")));
        QVERIFY(runIp(ns, QStringLiteral("link set ondrel-b up")));
        QVERIFY(runIp(
            ns, QStringLiteral("address add 10.200.0.1/24 dev ondrel-a valid_lft 600 preferred_lft 600")));
        QTRY_VERIFY_WITH_TIMEOUT(ipv6Settled(QStringLiteral("ondrel-b")), test::kStateWaitMs);
        const int router = sysfsText(*sysfs, QStringLiteral("/class/net/ondrel-b/ifindex")).toInt();

        const test::LogCapture capture;
        NetworkMonitor monitor(
            std::make_unique<SystemNetworkSource>(*sysfs, lookup.url(QStringLiteral("/?format=json")), 5s),
            50ms);
        QVERIFY(nextSnapshot(monitor)); // the one of the start

        // The first advertisement makes an address: that is a change.
        QVERIFY(advertisePrefix(router));
        QVERIFY2(snapshotWhere(monitor,
                     [](const NetworkContext &context) {
                         return std::any_of(context.internalAddresses.cbegin(),
                             context.internalAddresses.cend(), [](const NetworkAddress &entry) {
                                 return entry.name == QLatin1String("ondrel-a")
                                     && entry.address.startsWith(QLatin1String("2001:db8:1:"));
                             });
                     }),
            "no snapshot after the first router advertisement");
        QTRY_VERIFY_WITH_TIMEOUT(ipv6Settled(QStringLiteral("ondrel-a")), test::kStateWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs);
        const qsizetype before = notices(capture);

        // Renewals, as a router's advertisements and a lease's renewals bring them.
        AddressMessages messages;
        QVERIFY(messages.isOpen());
        constexpr int rounds = 5;
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(advertisePrefix(router));
            QVERIFY(runIp(ns,
                QStringLiteral("address change 10.200.0.1/24 dev ondrel-a valid_lft %1 preferred_lft %1")
                    .arg(500 - round)));
        }
        // Each sent one address message, and the monitor has read them all.
        QTRY_VERIFY_WITH_TIMEOUT(messages.added() >= 2 * rounds, test::kStateWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs);
        QCOMPARE(notices(capture), before);
    }

    void lostMessagesAreLearntAnew()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.setSysctl(QStringLiteral("net/ipv6/conf/default/disable_ipv6"), QStringLiteral("1")));
        QVERIFY(runIp(ns, QStringLiteral("link add ondrel-a type veth peer name ondrel-b")));
        QVERIFY(runIp(ns, QStringLiteral("address add 10.200.0.1/24 dev ondrel-a")));
        NetworkChangeSource source(test::testLog(QStringLiteral("NetworkMonitor")));
        QVERIFY(source.isAvailable());
        const QSignalSpy changed(&source, &NetworkChangeSource::changed);
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs); // it knows the address

        // More messages than the socket holds while the loop is busy, the address's removal last.
        QTemporaryFile batch;
        QVERIFY(batch.open());
        for (int n = 0; n < 3000; ++n)
            batch.write(QStringLiteral("address add 10.201.%1.%2/32 dev ondrel-a\n")
                            .arg(n / 250)
                            .arg(n % 250 + 1)
                            .toLatin1());
        batch.write("address del 10.200.0.1/24 dev ondrel-a\n");
        batch.close();
        QVERIFY(ns.run(QStringLiteral("ip"), { QStringLiteral("-batch"), batch.fileName() }));
        QVERIFY(routeSocketsDropped());
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs);
        QVERIFY(!changed.isEmpty());

        // It did not see the removal: the address coming back is still a change.
        const qsizetype before = changed.size();
        QVERIFY(runIp(ns, QStringLiteral("address add 10.200.0.1/24 dev ondrel-a")));
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), before + 1, test::kStateWaitMs);
    }

    void newNameOrHardwareAddressAsksForOneSnapshot_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hardwareAddress");
        QTest::newRow("hardware address")
            << QStringLiteral("link set ondrel-a address 02:00:00:00:00:99") << QStringLiteral("ondrel-a")
            << QStringLiteral("02:00:00:00:00:99");
        QTest::newRow("name") << QStringLiteral("link set ondrel-a name ondrel-lan")
                              << QStringLiteral("ondrel-lan") << QStringLiteral("02:00:00:00:00:05");
    }

    void newNameOrHardwareAddressAsksForOneSnapshot()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(QString, hardwareAddress);
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const std::optional<QString> sysfs = ns.mountSysfs();
        QVERIFY(sysfs);
        QVERIFY(ns.setSysctl(QStringLiteral("net/ipv6/conf/default/disable_ipv6"), QStringLiteral("1")));
        test::HttpResponder lookup;
        lookup.answerAll(test::HttpAnswer::json(200, R"({"ip":"203.0.113.9"})"));
        // Left down: a link is renamed only while down.
        QVERIFY(runIp(
            ns, QStringLiteral("link add ondrel-a address 02:00:00:00:00:05 type veth peer name ondrel-b")));

        const test::LogCapture capture;
        NetworkMonitor monitor(
            std::make_unique<SystemNetworkSource>(*sysfs, lookup.url(QStringLiteral("/?format=json")), 5s),
            50ms);
        QVERIFY(nextSnapshot(monitor));
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs);
        QCOMPARE(notices(capture), qsizetype(0));

        QVERIFY(runIp(ns, command));
        QVERIFY(snapshotWhere(monitor,
            [&](const NetworkContext &context) { return hasInterface(context, name, hardwareAddress); }));
        QTRY_VERIFY_WITH_TIMEOUT(routeSocketsDrained(), test::kStateWaitMs);
        QCOMPARE(notices(capture), qsizetype(1));
    }
};

ONDREL_TEST(NetworkMonitorNamespaceTest)
#include "tst_NetworkMonitorNamespace.moc"
