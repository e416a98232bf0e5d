// SPDX-License-Identifier: MIT
#include <QRegularExpression>
#include <QTest>

#include <netdb.h>

#include "FakeHostResolver.h"
#include "presence/probes/PingCondition.h"
#include "support/AgentLogFixture.h"
#include "support/AwaitTask.h"
#include "support/NetworkNamespace.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ondrel::test::FakeHostResolver;
using test::AgentLogFixture;
using test::loggedLines;

namespace {

using Arguments = QList<FingerprintConditionArgument>;

// Builds the single argument the ping check reads, under the key "address".
Arguments address(const QString &host)
{
    return { { u"address"_s, host } };
}

// Test options: the given resolver and a timeout, 5 s unless stated otherwise, kept in seconds as
// a double.
PingConditionOptions options(
    std::shared_ptr<HostResolver> resolver, std::chrono::duration<double> timeout = 5s)
{
    return { std::move(resolver), timeout };
}

} // namespace

class PingConditionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The default options carry a 2 s timeout; every other test passes its own options.
    void productionTimeoutIsTwoSeconds() { QCOMPARE(PingConditionOptions().timeout.count(), 2.0); }

    void missingAddressIsFalseWithoutTraffic()
    {
        const AgentLogFixture logging;
        const test::LogCapture capture;
        auto resolver = FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHost) });
        // Neither "host" nor "Address" counts: only the exact key "address" does, so the check
        // fails before resolving anything.
        const Arguments arguments { { u"host"_s, u"127.0.0.1"_s }, { u"Address"_s, u"127.0.0.1"_s } };
        const auto result = test::awaitValue(checkPing(arguments, logging.logger(), options(resolver)));
        QCOMPARE(result, false);
        // No resolver call shows the check stopped at the missing argument.
        QCOMPARE(resolver->calls, 0);
        // Logged at level E, before any traffic.
        QCOMPARE(loggedLines(capture), QStringList { u"E Missing argument for ping task"_s });
    }

    void failureIsFalseWithTheErrorText_data()
    {
        QTest::addColumn<bool>("debugEnabled");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("debug on") << true
                                  << QStringList {
                                         u"D Ping failed with error: failed(Host resolution failed: "
                                         u"Name or service not known)"_s
                                     };
        QTest::newRow("debug off") << false << QStringList();
    }
    void failureIsFalseWithTheErrorText()
    {
        QFETCH(bool, debugEnabled);
        QFETCH(QStringList, lines);
        const AgentLogFixture logging(debugEnabled);
        const test::LogCapture capture;
        auto resolver = FakeHostResolver::failing(EAI_NONAME, u"Name or service not known"_s);
        // Two addresses are given; lastHost is first.test, so the second was not resolved after
        // the first failed.
        const Arguments arguments { { u"address"_s, u"first.test"_s }, { u"address"_s, u"second.test"_s } };
        const auto result = test::awaitValue(checkPing(arguments, logging.logger(), options(resolver)));
        QCOMPARE(result, false);
        QCOMPARE(resolver->lastHost, u"first.test"_s);
        // The resolver error is logged at debug level only, so with debug off nothing at all is
        // logged.
        QCOMPARE(loggedLines(capture), lines);
    }

    void reachableHostHolds()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        // The ping needs an ICMP datagram socket; forbiddenSocketIsReportedAsAnError shows the
        // result without one.
        QVERIFY(ns.allowIcmpDatagramSockets());
        const AgentLogFixture logging;
        const test::LogCapture capture;
        const auto result = test::awaitValue(
            checkPing(address(u"127.0.0.1"_s), logging.logger(),
                options(FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHost) }))),
            10s);
        QCOMPARE(result, true);
        const QStringList lines = loggedLines(capture);
        QCOMPARE(lines.size(), 1);
        const auto match = QRegularExpression(u"^D Ping completed in (.+)s$"_s).match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        bool isNumber = false;
        // The duration is printed as a plain decimal number of seconds, never negative.
        QVERIFY(match.captured(1).toDouble(&isNumber) >= 0 && isNumber);
    }

    void silentHostDoesNotHold()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.allowIcmpDatagramSockets());
        // With echo requests ignored the loopback never replies, so the 100 ms timeout decides the
        // result.
        QVERIFY(ns.setSysctl(u"net/ipv4/icmp_echo_ignore_all"_s, u"1"_s));
        const AgentLogFixture logging;
        const test::LogCapture capture;
        // The system resolver is used here, and is handed a literal address.
        const auto result = test::awaitValue(checkPing(address(u"127.0.0.1"_s), logging.logger(),
                                                 options(std::make_shared<SystemHostResolver>(), 100ms)),
            10s);
        QCOMPARE(result, false);
        // A timeout is logged at debug level as timedOut, unlike other failures, whose text is
        // wrapped in failed(...).
        QCOMPARE(loggedLines(capture), QStringList { u"D Ping failed with error: timedOut"_s });
    }

    void forbiddenSocketIsReportedAsAnError()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        // Without the raw-socket capability and without datagram ICMP sockets, opening the socket
        // fails with EACCES.
        QVERIFY(ns.dropRawSocketCapability()); // and ping_group_range stays closed
        const AgentLogFixture logging(false);
        const test::LogCapture capture;
        const auto result = test::awaitValue(
            checkPing(address(u"127.0.0.1"_s), logging.logger(),
                options(FakeHostResolver::answering({ QHostAddress(QHostAddress::LocalHost) }))),
            5s);
        QCOMPARE(result, false);
        // Unlike a resolver failure, this one is logged at level E even with debug off.
        QCOMPARE(loggedLines(capture),
            QStringList {
                u"E Ping failed with error: failed(Cannot open an ICMP socket: Permission denied (EACCES))"_s });
    }

    void withoutLoggerTheResultIsTheSame()
    {
        const AgentLogFixture logging;
        const test::LogCapture capture;
        // No logger and the default options: the missing address alone decides the result.
        const auto missing = test::awaitValue(checkPing(Arguments(), nullptr));
        const auto failing = test::awaitValue(checkPing(address(u"x.test"_s), nullptr,
                                                  options(FakeHostResolver::failing(EAI_FAIL, u"failure"_s))),
            5s);
        QCOMPARE(missing, false);
        QCOMPARE(failing, false);
        // With a null logger none of these failures reaches the capture.
        QVERIFY(loggedLines(capture).isEmpty());
    }

    void shortestDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << 0.0123 << u"0.0123"_s;
        // Whole numbers keep ".0".
        QTest::newRow("whole") << 2.0 << u"2.0"_s;
        QTest::newRow("tenth of a millisecond") << 0.0001 << u"0.0001"_s;
        // Small values are written without an exponent.
        QTest::newRow("small") << 0.00001 << u"0.00001"_s;
        // The text is the shortest that reads back to the same double, which for 0.1 + 0.2 takes
        // 17 significant digits.
        QTest::newRow("round trip") << 0.1 + 0.2 << u"0.30000000000000004"_s;
    }
    void shortestDecimals()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(shortestDecimal(value), text);
        // The text must read back to exactly the original double.
        QCOMPARE(text.toDouble(), value);
    }
};

ONDREL_TEST(PingConditionTest)
#include "tst_PingCondition.moc"
