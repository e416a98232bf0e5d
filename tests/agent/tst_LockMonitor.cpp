// SPDX-License-Identifier: MIT
#include <QSignalSpy>
#include <QTest>

#include "agent/LockMonitor.h"
#include "os/desktop/XInputActivitySource.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"
#include "support/agent/FakeActivitySource.h"
#include "support/agent/FakeLockSource.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

struct Fixture
{
    explicit Fixture(
        std::unique_ptr<UserActivitySource> activity = std::make_unique<test::FakeActivitySource>())
    {
        auto lockSource = std::make_unique<test::FakeLockSource>();
        lock = lockSource.get();
        activitySource = activity.get();
        monitor = std::make_unique<LockMonitor>(std::move(lockSource), std::move(activity), clock);
    }

    test::FakeActivitySource &fakeActivity() const
    {
        return *static_cast<test::FakeActivitySource *>(activitySource);
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    const QDateTime start = clock->now();
    test::FakeLockSource *lock = nullptr;
    UserActivitySource *activitySource = nullptr;
    std::unique_ptr<LockMonitor> monitor;
};

} // namespace

class LockMonitorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QStringList>("steps"); // "click", "lock", "unlock", "minute" (time passes), "stop"
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("clickMinute"); // minutes after start; -1: the distant past
        QTest::addColumn<int>("lockChanges");
        QTest::addColumn<int>("clickChanges");

        const auto steps = [](const char *text) {
            return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        QTest::newRow("at start") << steps("") << false << -1 << 0 << 0;
        QTest::newRow("click") << steps("minute click") << false << 1 << 0 << 1;
        QTest::newRow("click while locked") << steps("lock minute click") << true << -1 << 1 << 0;
        QTest::newRow("lock, unlock, click")
            << steps("click lock minute click unlock minute click") << false << 2 << 2 << 2;
        QTest::newRow("repeated notifications") << steps("lock lock unlock unlock") << false << -1 << 2 << 0;
        QTest::newRow("unlock first") << steps("unlock minute click") << false << 1 << 0 << 1;
        QTest::newRow("after stop") << steps("minute click stop minute lock click") << false << 1 << 0 << 1;
        QTest::newRow("stopped while locked")
            << steps("lock stop unlock minute click") << true << -1 << 1 << 0;
    }

    void rules()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, locked);
        QFETCH(int, clickMinute);
        QFETCH(int, lockChanges);
        QFETCH(int, clickChanges);

        Fixture f;
        test::drainEvents(); // the activity watch starts from the event loop
        const QSignalSpy lockSpy(f.monitor.get(), &LockMonitor::lockedChanged);
        const QSignalSpy clickSpy(f.monitor.get(), &LockMonitor::lastClickChanged);
        for (const QString &step : steps) {
            if (step == QLatin1String("click"))
                f.fakeActivity().click();
            else if (step == QLatin1String("lock"))
                f.lock->lock();
            else if (step == QLatin1String("unlock"))
                f.lock->unlock();
            else if (step == QLatin1String("minute"))
                f.clock->advance(1min);
            else if (step == QLatin1String("stop"))
                f.monitor->stopMonitoring();
        }

        QCOMPARE(f.monitor->isLocked(), locked);
        QCOMPARE(f.monitor->lastClick(),
            clickMinute < 0 ? LockMonitor::distantPast() : f.start.addSecs(60 * clickMinute));
        QCOMPARE(lockSpy.size(), lockChanges);
        QCOMPARE(clickSpy.size(), clickChanges);
    }

    void everyNotificationIsLogged()
    {
        const test::LogCapture capture;
        Fixture f;
        f.lock->lock();
        f.lock->lock();
        f.lock->unlock();
        QCOMPARE(capture.messages(QStringLiteral("LockMonitor"), QtDebugMsg),
            (QStringList { QStringLiteral("Screen locked"), QStringLiteral("Screen locked"),
                QStringLiteral("Screen unlocked") }));
    }

    void watchesAreInstalledAndRemoved_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("stopFirst"); // stopped before the event loop came round
        QTest::addColumn<int>("activityStarts");
        QTest::addColumn<int>("activityStops");
        QTest::newRow("watching") << true << false << 1 << 1;
        QTest::newRow("no global input") << false << false << 1 << 0;
        QTest::newRow("stopped at once") << true << true << 0 << 0;
    }

    void watchesAreInstalledAndRemoved()
    {
        QFETCH(bool, available);
        QFETCH(bool, stopFirst);
        QFETCH(int, activityStarts);
        QFETCH(int, activityStops);

        Fixture f(std::make_unique<test::FakeActivitySource>(available));
        QCOMPARE(f.lock->starts, 1);
        QCOMPARE(f.fakeActivity().starts, 0); // not before the creator is done
        if (stopFirst)
            f.monitor->stopMonitoring();
        test::drainEvents();
        QCOMPARE(f.monitor->hasMouseMonitor(), available && !stopFirst);
        f.monitor->stopMonitoring();
        f.monitor->stopMonitoring();
        QCOMPARE(f.fakeActivity().starts, activityStarts);
        QCOMPARE(f.fakeActivity().stops, activityStops);
        QCOMPARE(f.lock->stops, 1);
    }

    void clicksUnderX11CountOnlyWhileUnlocked()
    {
        ONDREL_START_XVFB(server);
        Fixture f(std::make_unique<XInputActivitySource>(LockMonitor::defaultLog(), server.displayName()));
        const QSignalSpy releases(f.activitySource, &UserActivitySource::activity);
        test::drainEvents();
        QVERIFY(f.monitor->hasMouseMonitor());

        f.clock->advance(1min);
        QVERIFY(server.click(1));
        QTRY_COMPARE_WITH_TIMEOUT(f.monitor->lastClick(), f.start.addSecs(60), test::kStateWaitMs);

        f.lock->lock();
        f.clock->advance(1min);
        QVERIFY(server.click(1));
        QTRY_COMPARE_WITH_TIMEOUT(releases.size(), 2, test::kStateWaitMs);
        QCOMPARE(f.monitor->lastClick(), f.start.addSecs(60));

        f.lock->unlock();
        QVERIFY(server.click(3));
        QVERIFY(server.click(1));
        QTRY_COMPARE_WITH_TIMEOUT(releases.size(), 3, test::kStateWaitMs);
        QCOMPARE(f.monitor->lastClick(), f.start.addSecs(120));
        QVERIFY(!f.monitor->isLocked());
    }
};

ONDREL_TEST(LockMonitorTest)

#include "tst_LockMonitor.moc"
