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
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ONDREL_TERMINATION_CHILD));
        QVERIFY(child.waitForStarted());
        QByteArray output;
        while (!output.contains("ready\n") && child.waitForReadyRead(30'000))
            output += child.readAllStandardOutput();
        QVERIFY2(output.contains("ready\n"), output.constData());

        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
        const bool finished = child.waitForFinished(30'000);
        if (!finished)
            child.kill();
        QVERIFY(finished);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        output += child.readAllStandardOutput();
        QCOMPARE(output, QByteArray("ready\nbuffered"));
    }

    // A main thread stuck (in open() of a FIFO, say) never reads the request: a second
    // signal, or the grace period running out, ends the process from the signal path.
    void aBlockedLoopStillEnds_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<int>("graceSeconds");
        QTest::newRow("a second signal") << QList<int> { SIGTERM, SIGINT } << 3600;
        QTest::newRow("no answer within the grace") << QList<int> { SIGTERM } << 1;
    }

    void aBlockedLoopStillEnds()
    {
        QFETCH(QList<int>, signalNumbers);
        QFETCH(int, graceSeconds);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ONDREL_TERMINATION_CHILD),
            { QStringLiteral("blocked"), QString::number(graceSeconds) });
        QVERIFY(child.waitForStarted());
        QByteArray output;
        while (!output.contains("ready\n") && child.waitForReadyRead(30'000))
            output += child.readAllStandardOutput();
        QVERIFY2(output.contains("ready\n"), output.constData());

        for (const int signalNumber : signalNumbers)
            QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
        const bool finished = child.waitForFinished(30'000);
        if (!finished)
            child.kill();
        QVERIFY(finished);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void oneWatcherAtATimeAndTheOldHandlersComeBack()
    {
        struct sigaction before = {};
        ::sigaction(SIGHUP, nullptr, &before);
        {
            const TerminationSignals first;
            QVERIFY(first.isActive());
            {
                const test::LogCapture logs;
                const TerminationSignals second;
                QVERIFY(!second.isActive());
                QVERIFY(logs.contains(QStringLiteral("Termination signals are already watched")));
            }
            QSignalSpy requests(&first, &TerminationSignals::terminationRequested);
            ::raise(SIGHUP);
            QTRY_COMPARE_WITH_TIMEOUT(
                requests.count(), 1, test::kStateWaitMs); // a second one before that would end the process
            ::raise(SIGTERM);
            QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 2, test::kStateWaitMs);
            QCOMPARE(requests.at(0).at(0).toInt(), SIGHUP);
            QCOMPARE(requests.at(1).at(0).toInt(), SIGTERM);
        }
        struct sigaction after = {};
        ::sigaction(SIGHUP, nullptr, &after);
        QCOMPARE(reinterpret_cast<void *>(after.sa_handler), reinterpret_cast<void *>(before.sa_handler));
    }
};

ONDREL_TEST(TerminationSignalsTest)
#include "tst_TerminationSignals.moc"
