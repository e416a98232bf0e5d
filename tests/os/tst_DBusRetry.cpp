// SPDX-License-Identifier: MIT
#include <QDBusError>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "FakeDBusService.h"
#include "os/desktop/DBusRetry.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// Checks DBusRetry against a fake service on the session bus. failed() schedules a retryDue signal
// after a backoff that doubles from its first step up to a cap, succeeded() ends a failing run,
// and stop() ends retries. For a ServiceUnknown failure no timer runs; retryDue instead follows
// the name gaining an owner, and an owner leaving while calls succeed emits serviceLost.
// errorReply builds the error replies passed to failed(), and answersNothing replies empty to any
// call. Both tests skip without a session bus.
QDBusMessage errorReply(QDBusError::ErrorType type)
{
    return QDBusMessage::createError(type, QStringLiteral("test"));
}

test::FakeDBusService::Handler answersNothing()
{
    return [](const QDBusMessage &call) { return call.createReply(); };
}

} // namespace

class DBusRetryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backsOffWhileTheServiceFails()
    {
        const test::FakeDBusService service(answersNothing());
        if (!service.isValid())
            QSKIP("No session bus: run inside scripts/with-test-session");
        DBusRetry retry(test::FakeDBusService::sessionBus(), service.name(), { 25ms, 100ms });
        const QSignalSpy due(&retry, &DBusRetry::retryDue);

        // Each pause at least as long as its step: doubling up to the cap.
        QElapsedTimer clock;
        // failed() returns true only for the first failure in a run. The pauses after each call go
        // 25, 50 and 100 ms, then stay at the 100 ms cap.
        for (const auto step : { 25ms, 50ms, 100ms, 100ms }) {
            clock.start();
            const qsizetype before = due.size();
            QCOMPARE(retry.failed(errorReply(QDBusError::NoReply)), step == 25ms);
            QTRY_COMPARE_WITH_TIMEOUT(due.size(), before + 1, test::kStateWaitMs);
            // At least nine tenths of the step must pass, for example 45 ms for the 50 ms step.
            QVERIFY2(clock.elapsed() >= step.count() * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        }
        // succeeded() returns true when it ends a failing run; a second call with nothing failing
        // returns false.
        QVERIFY(retry.succeeded());
        QVERIFY(!retry.succeeded());

        QVERIFY(retry.failed(errorReply(QDBusError::Failed)));
        QTRY_COMPARE_WITH_TIMEOUT(due.size(), 5, test::kStateWaitMs);
        retry.stop();
        // After stop(), failed() with no reply returns false and schedules nothing, as the
        // unchanged count after 100 ms shows.
        QVERIFY(!retry.failed());
        QTest::qWait(100);
        QCOMPARE(due.size(), 5);
    }

    void waitsForAnAbsentServiceToReturn()
    {
        if (!test::FakeDBusService::sessionBus().isConnected())
            QSKIP("No session bus: run inside scripts/with-test-session");
        const QString name = test::FakeDBusService::unusedName();
        DBusRetry retry(test::FakeDBusService::sessionBus(), name, { 1ms, 1ms });
        const QSignalSpy due(&retry, &DBusRetry::retryDue);
        const QSignalSpy lost(&retry, &DBusRetry::serviceLost);

        // ServiceUnknown still opens a failing run, but the retry waits for the name to gain an
        // owner; with 1 ms steps, a timer would have fired many times in 50 ms.
        QVERIFY(retry.failed(errorReply(QDBusError::ServiceUnknown)));
        QTest::qWait(50); // a timer would have tried again by now
        QCOMPARE(due.size(), 0);

        auto service = std::make_unique<test::FakeDBusService>(answersNothing(), name);
        QTRY_COMPARE_WITH_TIMEOUT(due.size(), 1, test::kStateWaitMs);
        QVERIFY(retry.succeeded());

        // An owner that leaves while all is well is reported; its return brings the retry.
        service.reset();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, test::kStateWaitMs);
        // After serviceLost, failed() returns true and opens a new run. That run also waits on the
        // name: retryDue does not come until an owner is back.
        QVERIFY(retry.failed());
        QTest::qWait(50);
        QCOMPARE(due.size(), 1);
        service = std::make_unique<test::FakeDBusService>(answersNothing(), name);
        QTRY_COMPARE_WITH_TIMEOUT(due.size(), 2, test::kStateWaitMs);
        // An owner returning during a failing run emits retryDue and no further serviceLost.
        QCOMPARE(lost.size(), 1);
    }
};

ONDREL_TEST(DBusRetryTest)

#include "tst_DBusRetry.moc"
