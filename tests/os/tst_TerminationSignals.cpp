// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include "os/process/TerminationSignals.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

/// Starts the child with `arguments`; what it printed once it said "ready" (or ended).
QByteArray startUntilReady(QProcess &child, const QStringList &arguments = {})
{
    // The child's stderr goes to ours so any failure text shows in the test output, while its
    // stdout stays readable here.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper program's path comes from a build-time macro.
    child.start(QStringLiteral(ONDREL_TERMINATION_CHILD), arguments);
    QByteArray output;
    // A child that never starts returns empty output, which fails the caller's "ready" check.
    if (!child.waitForStarted())
        return output;
    // Reads in chunks until "ready\n" arrives. Each wait is bounded by kStateWaitMs, and a child
    // that has ended makes the wait return false.
    while (!output.contains("ready\n") && child.waitForReadyRead(test::kStateWaitMs))
        output += child.readAllStandardOutput();
    return output;
}

/// How the child ended: "exit <code>", "crashed", or "still running" (and then it is killed).
QString ending(QProcess &child)
{
    // A child still alive after the wait is killed, so no stray process outlives the test.
    if (!child.waitForFinished(test::kStateWaitMs)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("still running");
    }
    // A death by signal counts as a crash in QProcess. "exit 0" therefore shows that the child
    // ended through its own exit path, not through the signal's default action.
    if (child.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("crashed");
    return QStringLiteral("exit %1").arg(child.exitCode());
}

} // namespace

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSignalEndsTheProcessAtOnceWithStatusZero_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aSignalEndsTheProcessAtOnceWithStatusZero()
    {
        QFETCH(int, signalNumber);
        QProcess child;
        QByteArray output = startUntilReady(child);
        QVERIFY2(output.contains("ready\n"), output.constData());

        // kill() returning 0 means the signal was delivered to the child's pid.
        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
        QCOMPARE(ending(child), QStringLiteral("exit 0"));
        output += child.readAllStandardOutput();
        // Text the child wrote after "ready" must still arrive, so the signal-driven exit does not
        // lose pending output.
        QCOMPARE(output, QByteArray("ready\nbuffered"));
    }

    // A main thread stuck (in open() of a FIFO, say) never reads the request: a second
    // signal, or the grace period running out, ends the process from the signal path.
    void aBlockedLoopStillEnds_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<int>("graceSeconds");
        // The grace period is an hour long, so only the second signal can end the child within the
        // test's wait.
        QTest::newRow("a second signal") << QList<int> { SIGTERM, SIGINT } << 3600;
        // A single signal with a one-second grace: the grace running out must end the child by
        // itself.
        QTest::newRow("no answer within the grace") << QList<int> { SIGTERM } << 1;
    }

    void aBlockedLoopStillEnds()
    {
        QFETCH(QList<int>, signalNumbers);
        QFETCH(int, graceSeconds);
        QProcess child;
        // The child is told to block and is given the grace period in seconds on its command line.
        const QByteArray output
            = startUntilReady(child, { QStringLiteral("blocked"), QString::number(graceSeconds) });
        QVERIFY2(output.contains("ready\n"), output.constData());

        // Signals are sent back to back, without waiting for any effect in between.
        for (const int signalNumber : signalNumbers)
            QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
        QCOMPARE(ending(child), QStringLiteral("exit 0"));
    }

    void oneWatcherAtATimeAndTheOldHandlersComeBack()
    {
        // Saves the SIGHUP disposition to compare with the one left after the watcher is gone.
        struct sigaction before = {};
        ::sigaction(SIGHUP, nullptr, &before);
        {
            const TerminationSignals first;
            QVERIFY(first.isActive());
            {
                const test::LogCapture logs;
                // While the first watcher lives, a second one takes nothing over: it stays
                // inactive and logs why.
                const TerminationSignals second;
                QVERIFY(!second.isActive());
                QVERIFY(logs.contains(QStringLiteral("Termination signals are already watched")));
            }
            // The second watcher is already destroyed at this point, so delivery to the first
            // shows that the inactive one left the handlers alone.
            QSignalSpy requests(&first, &TerminationSignals::terminationRequested);
            ::raise(SIGHUP);
            QTRY_COMPARE_WITH_TIMEOUT(
                requests.count(), 1, test::kStateWaitMs); // a second one before that would end the process
            ::raise(SIGTERM);
            QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 2, test::kStateWaitMs);
            // Requests keep their order and carry the number of the signal that caused them.
            QCOMPARE(requests.at(0).at(0).toInt(), SIGHUP);
            QCOMPARE(requests.at(1).at(0).toInt(), SIGTERM);
        }
        struct sigaction after = {};
        ::sigaction(SIGHUP, nullptr, &after);
        // After the first watcher's destruction, SIGHUP has the handler it had before.
        QCOMPARE(reinterpret_cast<void *>(after.sa_handler), reinterpret_cast<void *>(before.sa_handler));
    }
};

ONDREL_TEST(TerminationSignalsTest)
#include "tst_TerminationSignals.moc"
