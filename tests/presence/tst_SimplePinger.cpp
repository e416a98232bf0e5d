// SPDX-License-Identifier: MIT
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <netdb.h>

#include "FakeHostResolver.h"
#include "IcmpInjector.h"
#include "os/net/IcmpSocket.h"
#include "presence/probes/SimplePing.h"
#include "presence/probes/SimplePinger.h"
#include "support/AwaitTask.h"
#include "support/ManualClock.h"
#include "support/NetworkNamespace.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::FakeHostResolver;

// Registers both types with Qt's meta-type system, so addColumn and QFETCH can carry them as
// data-driven test columns.
Q_DECLARE_METATYPE(QAbstractSocket::NetworkLayerProtocol)
Q_DECLARE_METATYPE(IcmpSocket::Kind)

namespace {

QHostAddress loopback(QAbstractSocket::NetworkLayerProtocol family)
{
    return family == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                   : QHostAddress(QHostAddress::LocalHost);
}

// Setting this key to 1 makes the namespace's kernel drop echo requests for that family. IPv4 and
// IPv6 keep it under different paths.
QString echoIgnoreKey(QAbstractSocket::NetworkLayerProtocol family)
{
    return family == QAbstractSocket::IPv6Protocol ? QStringLiteral("net/ipv6/icmp/echo_ignore_all")
                                                   : QStringLiteral("net/ipv4/icmp_echo_ignore_all");
}

// Each SimplePinger test ends here: after success, failure or timeout, the pinger must hold no
// pending call, no ping client and no timer.
bool isIdle(const SimplePinger &pinger)
{
    return !pinger.hasPendingCall() && !pinger.hasPinger() && !pinger.hasTimer();
}

/// Rows for both families and both socket kinds.
void addSocketRows()
{
    // Each test that uses these rows runs four times, once for every combination of family and
    // socket kind.
    QTest::addColumn<QAbstractSocket::NetworkLayerProtocol>("family");
    QTest::addColumn<IcmpSocket::Kind>("kind");
    QTest::newRow("IPv4 datagram") << QAbstractSocket::IPv4Protocol << IcmpSocket::Kind::datagram;
    QTest::newRow("IPv6 datagram") << QAbstractSocket::IPv6Protocol << IcmpSocket::Kind::datagram;
    QTest::newRow("IPv4 raw") << QAbstractSocket::IPv4Protocol << IcmpSocket::Kind::raw;
    QTest::newRow("IPv6 raw") << QAbstractSocket::IPv6Protocol << IcmpSocket::Kind::raw;
}

/// Opens ICMP datagram sockets to this process, or leaves them closed so that the raw
/// fallback is taken; checks which kind a socket then gets.
bool prepareSocketKind(
    const test::NetworkNamespace &ns, QAbstractSocket::NetworkLayerProtocol family, IcmpSocket::Kind kind)
{
    // Datagram rows fail at once if the namespace cannot admit this process to ICMP datagram
    // sockets.
    if (kind == IcmpSocket::Kind::datagram && !ns.allowIcmpDatagramSockets())
        return false;
    // For raw rows, a new namespace admits no group, so the open falls back to raw. Comparing the
    // opened kind keeps a row from testing the other kind by accident.
    return IcmpSocket::open(family, 0)->kind() == kind;
}

/// Awaits a ping that must time out and notes when it did, counted from `started`.
QCoro::Task<> timeToFailure(
    QCoro::Task<double> ping, QElapsedTimer started, std::shared_ptr<qint64> endedAfterMs)
{
    try {
        co_await std::move(ping);
    } catch (const PingError &error) {
        if (error.errorCase() == PingError::Case::timedOut)
            *endedAfterMs = started.elapsed();
    }
}

} // namespace

class SimplePingerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The resolver fails before start() returns. The error must still reach the awaiting caller,
    // wrapped as failed with the resolver's code and message.
    void immediateResolutionFailureEndsThePing()
    {
        // The resolver fails before start() returns, before the call could suspend.
        SimplePinger pinger(
            FakeHostResolver::failing(EAI_NONAME, QStringLiteral("Name or service not known")));
        const auto error
            = test::awaitError<PingError>(pinger.ping(QStringLiteral("nowhere.invalid"), 1s), 5s);
        QVERIFY(error);
        QCOMPARE(error->errorCase(), PingError::Case::failed);
        QCOMPARE(error->underlying()->errorCase(), SimplePingError::Case::hostResolutionFailed);
        QCOMPARE(error->underlying()->code(), EAI_NONAME);
        QCOMPARE(error->description(),
            QStringLiteral("failed(Host resolution failed: Name or service not known)"));
        QVERIFY(isIdle(pinger));
    }

    void nameWithoutAddressFails()
    {
        // Resolution succeeds but yields no address, which is reported as hostNotFound rather than
        // as a resolution failure.
        SimplePinger pinger(FakeHostResolver::answering({}));
        const auto error = test::awaitError<PingError>(pinger.ping(QStringLiteral("empty.test"), 1s), 5s);
        QVERIFY(error);
        QCOMPARE(error->underlying()->errorCase(), SimplePingError::Case::hostNotFound);
        QVERIFY(error->description().startsWith(QStringLiteral("failed(")));
        QVERIFY(isIdle(pinger));
    }

    void secondCallWhileWaitingIsRejected()
    {
        auto resolver = FakeHostResolver::failing(EAI_AGAIN, QStringLiteral("Temporary failure"));
        // hold() keeps the resolver from answering, so the first call stays suspended while the
        // second is tried.
        resolver->hold();
        SimplePinger pinger(resolver);
        QCoro::Task<double> first = pinger.ping(QStringLiteral("held.test"), 1s);
        QVERIFY(pinger.hasPendingCall());

        const auto second = test::awaitError<PingError>(pinger.ping(QStringLiteral("other.test"), 5s), 5s);
        QVERIFY(second);
        QCOMPARE(second->errorCase(), PingError::Case::alreadyPinging);
        QCOMPARE(second->description(), QStringLiteral("alreadyPinging"));
        QVERIFY(pinger.hasPendingCall()); // the first call goes on waiting
        // The rejected call never reached the resolver; only the first call did.
        QCOMPARE(resolver->calls, 1);

        // Once released, the held resolver fails with EAI_AGAIN, and that error ends the first
        // call.
        resolver->release();
        const auto outcome = test::awaitError<PingError>(std::move(first), 5s);
        QVERIFY(outcome);
        QCOMPARE(outcome->underlying()->code(), EAI_AGAIN);
        QVERIFY(isIdle(pinger));
    }

    void stoppedClientReportsNothing()
    {
        SimplePing idle(QStringLiteral("127.0.0.1"), FakeHostResolver::answering({}));
        // stop() is allowed on a client that never started, and it may be called again.
        idle.stop(); // never started
        idle.stop();

        auto resolver = FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHost) });
        resolver->hold();
        SimplePing ping(QStringLiteral("127.0.0.1"), resolver);
        QSignalSpy started(&ping, &SimplePing::didStartWithAddress);
        QSignalSpy failed(&ping, &SimplePing::didFailWithError);
        ping.start();
        // Stopping while resolution is still held means the later answer must be dropped: no
        // signal, and no address stored.
        ping.stop();
        resolver->release();
        test::drainEvents();
        QCOMPARE(started.size(), 0);
        QCOMPARE(failed.size(), 0);
        QVERIFY(ping.hostAddress().isNull());
    }

    void sysctlWritesStayInTheNamespace()
    {
        // Reads the host's value from /proc/sys before the namespace is entered. "unreadable"
        // stands in when the file cannot be opened, so the before-and-after comparison still
        // holds.
        const auto hostValue = [](const QString &key) {
            QFile file(QStringLiteral("/proc/sys/") + key);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unreadable");
        };
        const QString echoKey = QStringLiteral("net/ipv4/icmp_echo_ignore_all");
        const QString groupKey = QStringLiteral("net/ipv4/ping_group_range");
        const QByteArray echoBefore = hostValue(echoKey);
        const QByteArray groupBefore = hostValue(groupKey);
        {
            ONDREL_ENTER_NETWORK_NAMESPACE(ns);
            // Writes the opposite of the host's echo value (0 if it was 1, otherwise 1), so the
            // later check can show the write stayed inside the namespace.
            QVERIFY(ns.setSysctl(echoKey, echoBefore == "1" ? QStringLiteral("0") : QStringLiteral("1")));
            QVERIFY(ns.allowIcmpDatagramSockets());
            QVERIFY(ns.sysctl(echoKey) != QString::fromLatin1(echoBefore));
            // Admitting datagram sockets sets the group range from 0 to 2147483647, which covers
            // every group id.
            QCOMPARE(ns.sysctl(groupKey), QStringLiteral("0\t2147483647"));
        }
        QCOMPARE(hostValue(echoKey), echoBefore);
        QCOMPARE(hostValue(groupKey), groupBefore);
    }

    void repliesFromLoopback_data() { addSocketRows(); }
    void repliesFromLoopback()
    {
        QFETCH(QAbstractSocket::NetworkLayerProtocol, family);
        QFETCH(IcmpSocket::Kind, kind);
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(prepareSocketKind(ns, family, kind));

        // The production resolver: numeric names never leave the machine.
        SimplePinger pinger;
        const auto seconds = test::awaitValue(pinger.ping(loopback(family).toString(), 5s));
        QVERIFY(seconds);
        // The result is the round-trip time in seconds, which cannot be negative.
        QVERIFY(*seconds >= 0);
        QVERIFY(isIdle(pinger));
    }

    void concurrentPingsKeepTheirOwnReplies_data() { addSocketRows(); }
    void concurrentPingsKeepTheirOwnReplies()
    {
        QFETCH(QAbstractSocket::NetworkLayerProtocol, family);
        QFETCH(IcmpSocket::Kind, kind);
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(prepareSocketKind(ns, family, kind));

        // Both sockets are open before either request goes out, so a raw socket sees the
        // other's reply first; it must not count as an unexpected packet.
        auto resolver = FakeHostResolver::answering({ loopback(family) });
        SimplePing first(QStringLiteral("one.test"), resolver);
        SimplePing second(QStringLiteral("two.test"), resolver);
        QSignalSpy firstReplies(&first, &SimplePing::didReceivePingResponsePacket);
        QSignalSpy secondReplies(&second, &SimplePing::didReceivePingResponsePacket);
        QSignalSpy firstStrays(&first, &SimplePing::didReceiveUnexpectedPacket);
        QSignalSpy secondStrays(&second, &SimplePing::didReceiveUnexpectedPacket);
        first.start();
        second.start();
        // The fake resolver answers inside start(), so both addresses are set before any request
        // is sent.
        QVERIFY(!first.hostAddress().isNull() && !second.hostAddress().isNull());
        first.sendPing();
        second.sendPing();

        QTRY_COMPARE_WITH_TIMEOUT(firstReplies.size() + secondReplies.size(), 2, test::kStateWaitMs);
        // Once two replies have arrived, one apiece shows that neither client took the other's
        // reply or counted its own twice.
        QCOMPARE(firstReplies.size(), 1);
        QCOMPARE(secondReplies.size(), 1);
        QCOMPARE(firstStrays.size() + secondStrays.size(), 0);
    }

    void sendFailureEndsThePing()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.allowIcmpDatagramSockets());
        // Disabling IPv6 on loopback makes the send to ::1 fail after the socket opens. The error
        // must say sendFailed, not socketUnavailable or timedOut.
        QVERIFY(ns.setSysctl(QStringLiteral("net/ipv6/conf/lo/disable_ipv6"), QStringLiteral("1")));

        SimplePinger pinger(FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHostIPv6) }));
        const auto error = test::awaitError<PingError>(pinger.ping(QStringLiteral("::1"), 5s), 10s);
        QVERIFY(error);
        QCOMPARE(error->underlying()->errorCase(), SimplePingError::Case::sendFailed);
        QVERIFY2(error->description().startsWith(QStringLiteral("failed(Cannot send: ")),
            qPrintable(error->description()));
        QVERIFY(isIdle(pinger));
    }

    void firstResolvedAddressChoosesTheFamily()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.allowIcmpDatagramSockets());
        // IPv6 comes first in this answer. The default address style takes the first address,
        // while ipv4Only skips to 127.0.0.1.
        const QList<QHostAddress> both { QHostAddress(QHostAddress::LocalHostIPv6),
            QHostAddress(QHostAddress::LocalHost) };

        SimplePing either(QStringLiteral("dual.test"), FakeHostResolver::answering(both));
        QSignalSpy eitherStarted(&either, &SimplePing::didStartWithAddress);
        either.start(); // the fake answers at once
        QCOMPARE(eitherStarted.size(), 1);
        QCOMPARE(either.hostAddressFamily(), QAbstractSocket::IPv6Protocol);

        SimplePing v4Only(QStringLiteral("dual.test"), FakeHostResolver::answering(both));
        v4Only.setAddressStyle(SimplePing::AddressStyle::ipv4Only);
        QSignalSpy v4Started(&v4Only, &SimplePing::didStartWithAddress);
        v4Only.start();
        QCOMPARE(v4Started.size(), 1);
        QCOMPARE(v4Only.hostAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    void timesOutWithoutReply_data()
    {
        QTest::addColumn<QAbstractSocket::NetworkLayerProtocol>("family");
        QTest::newRow("IPv4") << QAbstractSocket::IPv4Protocol;
        QTest::newRow("IPv6") << QAbstractSocket::IPv6Protocol;
    }
    void timesOutWithoutReply()
    {
        QFETCH(QAbstractSocket::NetworkLayerProtocol, family);
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.allowIcmpDatagramSockets());
        // With echo requests ignored, no reply comes back, so only the 200 ms timeout can end the
        // ping.
        QVERIFY(ns.setSysctl(echoIgnoreKey(family), QStringLiteral("1")));

        SimplePinger pinger(FakeHostResolver::answering({ loopback(family) }));
        const auto error = test::awaitError<PingError>(pinger.ping(QStringLiteral("quiet.test"), 200ms), 10s);
        QVERIFY(error);
        QCOMPARE(error->errorCase(), PingError::Case::timedOut);
        QCOMPARE(error->description(), QStringLiteral("timedOut"));
        QVERIFY(isIdle(pinger));
    }

    void timeoutIsNeverCutShort()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.allowIcmpDatagramSockets());
        QVERIFY(ns.setSysctl(echoIgnoreKey(QAbstractSocket::IPv4Protocol), QStringLiteral("1")));

        // Pings started a few milliseconds apart, so that no timer happens to line up.
        constexpr auto timeout = 300ms;
        // The pingers stay alive in this vector until every timeout has been checked below. Each
        // coroutine writes through its own shared slot, which starts at -1.
        std::vector<std::unique_ptr<SimplePinger>> pingers;
        QList<std::shared_ptr<qint64>> ends;
        for (int i = 0; i < 8; ++i) {
            pingers.push_back(std::make_unique<SimplePinger>(
                FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHost) })));
            QElapsedTimer started;
            started.start();
            ends.append(std::make_shared<qint64>(-1));
            [[maybe_unused]] const QCoro::Task<> task = timeToFailure(
                pingers.back()->ping(QStringLiteral("quiet.test"), timeout), started, ends.last());
            // The 7 ms gaps spread the eight 300 ms deadlines over about 50 ms.
            QTest::qWait(7);
        }
        for (const auto &ended : std::as_const(ends)) {
            QTRY_VERIFY_WITH_TIMEOUT(*ended >= 0, test::kStateWaitMs);
            // Each ping is measured from its own start and must not fail before the full 300 ms.
            QVERIFY2(*ended >= timeout.count(), qPrintable(QStringLiteral("ended after %1 ms").arg(*ended)));
        }
    }

    void icmpErrorEndsThePingAtOnce_data() { addSocketRows(); }
    void icmpErrorEndsThePingAtOnce()
    {
        QFETCH(QAbstractSocket::NetworkLayerProtocol, family);
        QFETCH(IcmpSocket::Kind, kind);
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(prepareSocketKind(ns, family, kind));
        // Echo replies are suppressed, so the only packet that can come back is the injector's
        // unreachable message.
        QVERIFY(ns.setSysctl(echoIgnoreKey(family), QStringLiteral("1")));
        test::IcmpInjector injector(family);
        QVERIFY(injector.isOpen());

        // A time-out far beyond the watchdog: only the error can end this ping in time.
        SimplePinger pinger(FakeHostResolver::answering({ loopback(family) }));
        // 60 s is far beyond the 10 s wait below, so a timeout cannot pass this test; only the
        // injected error can end the ping in time.
        QCoro::Task<double> ping = pinger.ping(QStringLiteral("unreachable.test"), 60s);
        const auto request = injector.nextEchoRequest(5s); // sent before ping() returned
        QVERIFY(request);
        QVERIFY(injector.sendUnreachable(*request));

        const auto error = test::awaitError<PingError>(std::move(ping), 10s);
        QVERIFY(error);
        // The ICMP error ends the ping at once, as unexpectedPacket rather than timedOut.
        QCOMPARE(error->errorCase(), PingError::Case::unexpectedPacket);
        QVERIFY(isIdle(pinger));
    }

    void forbiddenSocketFailsThePing()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        // A new namespace admits no group to ICMP datagram sockets; without CAP_NET_RAW
        // there is no raw fallback either.
        QCOMPARE(ns.sysctl(QStringLiteral("net/ipv4/ping_group_range")), QStringLiteral("1\t0"));
        // With the raw capability dropped as well, both socket kinds are closed to this process.
        // Opening fails with EACCES, and the error text carries that code.
        QVERIFY(ns.dropRawSocketCapability());

        SimplePinger pinger(FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHost) }));
        const auto error = test::awaitError<PingError>(pinger.ping(QStringLiteral("127.0.0.1"), 1s), 5s);
        QVERIFY(error);
        QCOMPARE(error->underlying()->errorCase(), SimplePingError::Case::socketUnavailable);
        QCOMPARE(error->underlying()->code(), EACCES);
        QCOMPARE(error->description(),
            QStringLiteral("failed(Cannot open an ICMP socket: Permission denied (EACCES))"));
        QVERIFY(isIdle(pinger));
    }
};

ONDREL_TEST(SimplePingerTest)
#include "tst_SimplePinger.moc"
