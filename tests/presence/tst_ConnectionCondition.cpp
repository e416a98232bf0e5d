// SPDX-License-Identifier: MIT
#include <QElapsedTimer>
#include <QTest>

#include "presence/probes/ConnectionCondition.h"
#include "FakeHostResolver.h"
#include "support/AgentLogFixture.h"
#include "support/AwaitTask.h"
#include "support/StateWait.h"
#include "support/TcpTestServer.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using test::TcpTestServer;

namespace {

// Short enough to keep the suite quick, long enough for a loopback connection and read.
constexpr std::chrono::milliseconds bound = 400ms;

// Builds the hostport argument, and the match argument only when a pattern is given.
QList<FingerprintConditionArgument> arguments(
    const QString &hostport, const std::optional<QString> &match = {})
{
    QList<FingerprintConditionArgument> list { { QStringLiteral("hostport"), hostport } };
    if (match)
        list.append({ QStringLiteral("match"), *match });
    return list;
}

/// Runs one check with debug logging on; returns its result and the logger's lines.
struct Outcome
{
    // result is false when the task gave no value. lines holds what the "Logger" category wrote,
    // and probeLines what "AsyncConnection" wrote.
    bool result = false;
    QStringList lines;
    QStringList probeLines;
};

// Each call gets a fresh logging fixture and capture, so lines from earlier checks never mix in.
// The connection is bounded by bound, and the default resolver asks the system.
Outcome check(const QList<FingerprintConditionArgument> &args,
    std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>())
{
    const test::AgentLogFixture logging;
    const test::LogCapture capture;
    const std::optional<bool> result
        = test::awaitValue(checkConnection(args, logging.logger(), { std::move(resolver), bound }));
    return { result.value_or(false), capture.messages(QStringLiteral("Logger")),
        capture.messages(QStringLiteral("AsyncConnection")) };
}

/// Reads a stream to its end and notes when that was, counted from `started`.
QCoro::Task<> timeToEnd(
    std::unique_ptr<ConnectionStream> stream, QElapsedTimer started, std::shared_ptr<qint64> endedAfterMs)
{
    // Reads blocks until next yields an empty optional. A ConnectionError also counts as the end,
    // so the end time is always recorded.
    try {
        while (const std::optional<QByteArray> block = co_await stream->next()) { }
    } catch (const ConnectionError &) { }
    *endedAfterMs = started.elapsed();
}

} // namespace

class ConnectionConditionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is a hostport the condition refuses before connecting, so the probe logs nothing.
    void malformedHostPort_data()
    {
        QTest::addColumn<QString>("hostport");
        QTest::newRow("no port") << QStringLiteral("10.0.0.5");
        QTest::newRow("port too large") << QStringLiteral("10.0.0.5:99999");
        QTest::newRow("service name") << QStringLiteral("10.0.0.5:ssh");
        QTest::newRow("three pieces") << QStringLiteral("10.0.0.5:22:33");
        QTest::newRow("no host") << QStringLiteral(":22");
        QTest::newRow("blank in port") << QStringLiteral("10.0.0.5: 22");
    }

    void malformedHostPort()
    {
        QFETCH(QString, hostport);
        const Outcome outcome = check(arguments(hostport));
        QVERIFY(!outcome.result);
        // The malformed text is logged exactly as given, after "Invalid host format ".
        QCOMPARE(outcome.lines, QStringList { QStringLiteral("Invalid host format ") + hostport });
        QVERIFY(outcome.probeLines.isEmpty());
    }

    void missingHostPort()
    {
        // Only the key "hostport" is read; "host" is not, so the check reports missing arguments.
        const Outcome outcome = check({ { QStringLiteral("host"), QStringLiteral("10.0.0.5:22") } });
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines, QStringList { QStringLiteral("Missing arguments for connection task") });
    }

    // Each row pairs what the server sends with an optional pattern and the expected result.
    // Without a pattern, any established connection counts as true.
    void bannerAgainstPattern_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<std::optional<QString>>("match");
        QTest::addColumn<bool>("expected");
        const QByteArray banner("SSH-2.0-Server_1.0\r\n");
        QTest::newRow("banner, matching pattern")
            << banner << std::optional(QStringLiteral("^SSH-2\\.0")) << true;
        // Matching is case-sensitive: "ssh" does not find "SSH".
        QTest::newRow("banner, lowercase pattern") << banner << std::optional(QStringLiteral("ssh")) << false;
        QTest::newRow("banner, no pattern") << banner << std::optional<QString>() << true;
        QTest::newRow("silent, no pattern") << QByteArray() << std::optional<QString>() << true;
        QTest::newRow("silent, pattern needs a character")
            << QByteArray() << std::optional(QStringLiteral(".")) << false;
        // Bytes that are not valid UTF-8 turn the whole banner into empty text, so "SSH" is not
        // found while "^$" matches.
        QTest::newRow("not UTF-8 is searched as empty text")
            << QByteArray("\xff\xfeSSH") << std::optional(QStringLiteral("SSH")) << false;
        QTest::newRow("not UTF-8, empty-text pattern")
            << QByteArray("\xff\xfeSSH") << std::optional(QStringLiteral("^$")) << true;
        // 1024 x's, then 4000 y's, then TAIL. Only the first 1024 bytes are searched, so no y, no
        // TAIL and no run of 1025 x's can be found.
        const QByteArray burst = QByteArray(1024, 'x') + QByteArray(4000, 'y') + "TAIL";
        QTest::newRow("burst: first part seen") << burst << std::optional(QStringLiteral("^x")) << true;
        QTest::newRow("burst: nothing past 1024 bytes")
            << burst << std::optional(QStringLiteral("y|TAIL|x{1025}")) << false;
    }

    void bannerAgainstPattern()
    {
        QFETCH(QByteArray, sent);
        QFETCH(std::optional<QString>, match);
        QFETCH(bool, expected);
        // An empty row uses a server that sends nothing. Each check must open exactly one
        // connection and log it once.
        TcpTestServer server(sent.isEmpty() ? TcpTestServer::silent() : TcpTestServer::sendAndHold(sent));
        const Outcome outcome = check(arguments(server.hostPort(), match));
        QCOMPARE(outcome.result, expected);
        QCOMPARE(server.acceptedCount(), 1);
        QCOMPARE(outcome.probeLines, QStringList { QStringLiteral("Connected to ") + server.hostPort() });
        // Without a pattern the check logs "Returning true"; with one, it logs the pattern and
        // then the regex result.
        if (!match) {
            QCOMPARE(
                outcome.lines, QStringList { QStringLiteral("Returning true for ") + server.hostPort() });
        } else {
            QCOMPARE(outcome.lines,
                (QStringList {
                    QStringLiteral("Checking ") + server.hostPort() + QStringLiteral(" for ") + *match,
                    QStringLiteral("Regex result is ") + QLatin1String(expected ? "true" : "false") }));
        }
    }

    void emptyPiecesAroundTheColonAreDropped()
    {
        TcpTestServer server(TcpTestServer::sendAndHold("hello"));
        const Outcome outcome
            = check(arguments(QStringLiteral("127.0.0.1::%1:").arg(server.port()), QStringLiteral("hello")));
        QVERIFY(outcome.result);
    }

    // A peer that closes cleanly right after accepting still counts as reachable, unlike a reset.
    void peerClosingAtOnceStillCounts()
    {
        TcpTestServer server(TcpTestServer::closeAtOnce());
        QVERIFY(check(arguments(server.hostPort())).result);
    }

    void peerResetIsFalse_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<std::optional<QString>>("match");
        QTest::newRow("reset without a banner") << QByteArray() << std::optional<QString>();
        QTest::newRow("reset after a matching banner")
            << QByteArray("SSH-2.0-Server_1.0\r\n") << std::optional(QStringLiteral("^SSH"));
    }

    // A reset makes the check false even after a matching banner. The reset's text is logged by
    // both the probe and the condition.
    void peerResetIsFalse()
    {
        QFETCH(QByteArray, sent);
        QFETCH(std::optional<QString>, match);
        TcpTestServer server(TcpTestServer::sendAndReset(sent));
        const Outcome outcome = check(arguments(server.hostPort(), match));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.probeLines,
            (QStringList { QStringLiteral("Connected to ") + server.hostPort(),
                QStringLiteral("Connection failed: Connection reset by peer") }));
        QCOMPARE(outcome.lines,
            QStringList { QStringLiteral("Caught error in async connection Connection reset by peer") });
    }

    void hostNameIsResolved()
    {
        // Nothing listens on ::1 for this port: the next address is tried.
        TcpTestServer server(TcpTestServer::sendAndHold("hello"));
        const auto resolver
            = test::FakeHostResolver::answering({ QHostAddress::LocalHostIPv6, QHostAddress::LocalHost });
        const Outcome outcome = check(
            arguments(QStringLiteral("office.example:%1").arg(server.port()), QStringLiteral("hello")),
            resolver);
        QVERIFY(outcome.result);
        QCOMPARE(resolver->lastHost, QStringLiteral("office.example"));
        // The probe logs the host name as given, not the address it finally connected to.
        QCOMPARE(outcome.probeLines,
            QStringList { QStringLiteral("Connected to office.example:%1").arg(server.port()) });
    }

    void lookUpFailures()
    {
        // A resolver failure is reported with its text by both the probe and the condition, and no
        // "Connected to" line appears.
        const Outcome failed = check(arguments(QStringLiteral("office.example:22")),
            test::FakeHostResolver::failing(-2, QStringLiteral("Name or service not known")));
        QVERIFY(!failed.result);
        QCOMPARE(failed.probeLines,
            QStringList { QStringLiteral("Connection failed: Name or service not known") });
        QCOMPARE(failed.lines,
            QStringList { QStringLiteral("Caught error in async connection Name or service not known") });

        // A resolver still busy at the bound counts like a connection still pending.
        const auto slow = test::FakeHostResolver::answering({ QHostAddress::LocalHost });
        slow->hold();
        // The held resolver cannot answer within 400 ms, so the check ends with the timeout
        // message that names the host and port.
        const Outcome pending = check(arguments(QStringLiteral("office.example:22")), slow);
        QVERIFY(!pending.result);
        QCOMPARE(pending.lines,
            QStringList { QStringLiteral("Caught error in async connection Connection to office.example:22 "
                                         "was not established within 400 ms") });
        slow->release(); // the late answer finds the stream gone
        // Releasing afterwards lets the held call finish; it must still be the only lookup made.
        QCOMPARE(slow->calls, 1);
        QCOMPARE(slow->lastHost, QStringLiteral("office.example"));
    }

    void refusedConnectionIsFalse()
    {
        // A server opened and then closed leaves a port that nothing listens on, so connecting to
        // it is refused.
        quint16 port = 0;
        {
            const TcpTestServer closed;
            port = closed.port();
        }
        const Outcome outcome = check(arguments(QStringLiteral("127.0.0.1:%1").arg(port)));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.probeLines, QStringList { QStringLiteral("Connection failed: Connection refused") });
        QCOMPARE(outcome.lines,
            QStringList { QStringLiteral("Caught error in async connection Connection refused") });
    }

    void connectionStillPendingAtTheBoundIsFalse()
    {
        // isReady must hold, or the check would not be waiting on a connection that stays pending.
        const test::UnansweredPort unanswered;
        QVERIFY(unanswered.isReady());
        const Outcome outcome = check(arguments(unanswered.hostPort()));
        QVERIFY(!outcome.result);
        // No "Connected to" line appears, because the connection never completes.
        QVERIFY(outcome.probeLines.isEmpty());
        QCOMPARE(outcome.lines,
            QStringList {
                QStringLiteral("Caught error in async connection Connection to %1 was not established "
                               "within 400 ms")
                    .arg(unanswered.hostPort()) });
    }

    // Starts eight probes 7 ms apart, alternating between the unanswered port and the listening
    // server. None of them may end sooner than bound after it started.
    void boundIsNeverCutShort()
    {
        const TcpTestServer server;
        const test::UnansweredPort unanswered;
        QVERIFY(unanswered.isReady());
        // Probes started a few milliseconds apart, so that no timer happens to line up.
        QList<std::shared_ptr<qint64>> ends;
        for (int i = 0; i < 8; ++i) {
            const AsyncConnection connection(QStringLiteral("127.0.0.1"),
                i % 2 ? server.port() : unanswered.port(), bound, test::FakeHostResolver::answering({}));
            QElapsedTimer started;
            started.start();
            ends.append(std::make_shared<qint64>(-1));
            // The task handle is only kept alive. The coroutine writes its end time into the
            // shared slot, which starts at -1 to mean "not yet".
            [[maybe_unused]] const QCoro::Task<> task
                = timeToEnd(connection.dataStream(), started, ends.last());
            QTest::qWait(7);
        }
        for (const auto &ended : std::as_const(ends)) {
            // First waits until each probe has recorded an end, then checks that the end came at
            // least 400 ms after that probe started.
            QTRY_VERIFY_WITH_TIMEOUT(*ended >= 0, test::kStateWaitMs);
            QVERIFY2(*ended >= bound.count(), qPrintable(QStringLiteral("ended after %1 ms").arg(*ended)));
        }
    }

    void invalidPatternIsFalse()
    {
        TcpTestServer server(TcpTestServer::sendAndHold("hello"));
        // "(" is not a valid pattern. Only the presence of some error text after the prefix is
        // checked, not its wording.
        const Outcome outcome = check(arguments(server.hostPort(), QStringLiteral("(")));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines.size(), 1);
        QVERIFY(outcome.lines[0].startsWith(QStringLiteral("Caught error in async connection ")));
        QVERIFY(outcome.lines[0].size() > QStringLiteral("Caught error in async connection ").size());
    }

    void slowPatternReachesTheBound()
    {
        // The 23-byte phrase repeated 44 times gives 1012 bytes, inside the 1024 searched, and
        // never contains "floor 3". The nested repetition in the pattern makes the search
        // backtrack until it times out.
        const QByteArray banner = QByteArray("fourth floor east wing ").repeated(44);
        TcpTestServer server(TcpTestServer::sendAndHold(banner));
        const QString match = QStringLiteral("(?:\\w+\\s?)*floor 3");
        const Outcome outcome = check(arguments(server.hostPort(), match));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines,
            (QStringList { QStringLiteral("Checking ") + server.hostPort() + QStringLiteral(" for ") + match,
                QStringLiteral("Caught error in async connection The pattern search timed out.") }));
    }

    void noLinesWithoutALogger()
    {
        const test::LogCapture capture;
        // With a null logger, a malformed hostport still gives false, and nothing reaches the
        // Logger category.
        const std::optional<bool> result
            = test::awaitValue(checkConnection(arguments(QStringLiteral("nonsense")), nullptr));
        QCOMPARE(result, false);
        QVERIFY(capture.messages(QStringLiteral("Logger")).isEmpty());
    }

    void noDescriptorLeftOpen()
    {
        TcpTestServer server(TcpTestServer::sendAndHold("hello"));
        const test::UnansweredPort unanswered;
        QVERIFY(unanswered.isReady());
        quint16 refusedPort = 0;
        {
            const TcpTestServer closed;
            refusedPort = closed.port();
        }
        // The first check opens descriptors that Qt creates once and then keeps, so the count is
        // taken only after it.
        check(arguments(server.hostPort())); // warm-up: lazily created descriptors of Qt itself
        // A matching, a refused and a pending check must then leave no more descriptors open than
        // this count.
        const int before = test::openFileDescriptorCount();

        check(arguments(server.hostPort(), QStringLiteral("hello")));
        check(arguments(QStringLiteral("127.0.0.1:%1").arg(refusedPort)));
        check(arguments(unanswered.hostPort()));
        // The server side closes its end once it sees ours closed; earlier connections may
        // still be closing, so the count may also drop below its start.
        QTRY_VERIFY_WITH_TIMEOUT(test::openFileDescriptorCount() <= before, test::kStateWaitMs);
    }
};

ONDREL_TEST(ConnectionConditionTest)
#include "tst_ConnectionCondition.moc"
