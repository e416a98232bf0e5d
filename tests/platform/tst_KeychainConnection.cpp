// SPDX-License-Identifier: MIT
#include <QTest>

#include "platform/KeychainConnection.h"
#include "support/TestRegistry.h"

using ondrel::KeychainConnection;

class KeychainConnectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each step: '+' a job starts, 'f' one ends failing, 'o' one ends with an answer.
    // `drops` holds the drop count after every step.
    void dropsOnlyAfterAFailureOnceNoJobRuns_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QList<int>>("drops");
        QTest::newRow("answers keep it") << QByteArray("+o+o") << QList<int> { 0, 0, 0, 0 };
        QTest::newRow("a lone failure") << QByteArray("+f") << QList<int> { 0, 1 };
        QTest::newRow("failure while another runs") << QByteArray("++fo") << QList<int> { 0, 0, 0, 1 };
        // The answer to the job queued behind the failed one causes no second drop; only a new
        // failure does, as the next row shows.
        QTest::newRow("a job queued behind the failed one")
            << QByteArray("+f+o") << QList<int> { 0, 1, 1, 1 };
        QTest::newRow("once per failure") << QByteArray("+f+o+f") << QList<int> { 0, 1, 1, 1, 1, 2 };
    }
    void dropsOnlyAfterAFailureOnceNoJobRuns()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QList<int>, drops);
        int dropped = 0;
        // Holds runningJobs() as seen inside the drop callback; -1 means no drop has happened yet.
        int runningAtDrop = -1;
        // The callback needs the connection it is given to, so this pointer is set right after
        // construction, before any step can fire it.
        const KeychainConnection *watched = nullptr;
        KeychainConnection connection([&dropped, &runningAtDrop, &watched] {
            ++dropped;
            runningAtDrop = watched->runningJobs();
        });
        watched = &connection;
        QList<int> seen;
        for (const char step : steps) {
            if (step == '+')
                connection.jobStarted();
            else
                connection.jobFinished(step == 'f');
            seen.append(dropped);
        }
        QCOMPARE(seen, drops);
        // drops() must agree with the number of callback calls.
        QCOMPARE(connection.drops(), dropped);
        // Every drop must come while no job is running.
        if (dropped > 0)
            QCOMPARE(runningAtDrop, 0);
    }
};

ONDREL_TEST(KeychainConnectionTest)
#include "tst_KeychainConnection.moc"
