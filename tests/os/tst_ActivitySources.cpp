// SPDX-License-Identifier: MIT
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>

#include <array>
#include <memory>
#include <optional>

#include "FakeDBusService.h"
#include "os/desktop/DesktopActivitySource.h"
#include "os/desktop/MutterIdleActivitySource.h"
#include "os/desktop/XInputActivitySource.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestLog.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::testLog;

namespace {

// Every source here logs under this category, and each LogCapture query reads it back, so a line
// logged elsewhere never counts.
const QString category = QStringLiteral("LockMonitor");
// fireWatch emits WatchFired on this path and interface, so a fired watch only counts if the
// source listens on exactly these.
const QString monitorPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString monitorInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

/// What an idle monitor answers to AddUserActiveWatch: first the script's answers in turn
/// ("error", "wrong type", or "late": none at all), then watch ids counted from 7.
struct IdleMonitorScript
{
    // Used front to back, one answer for each AddUserActiveWatch call; once the list is empty,
    // every call gets a real id.
    QStringList answers;
    // Post-incremented on each successful arm, so the watches get ids 7, 8, 9 and so on.
    uint next = 7;
    // Empty until the first successful arm; tests fire this id to hit the watch the source holds
    // now.
    std::optional<uint> lastWatch;
};

// The handler shares `script` with the caller, so a test can preload answers and later read
// lastWatch; the script even lives on after a service built on it is reset.
test::FakeDBusService::Handler idleMonitor(
    std::shared_ptr<IdleMonitorScript> script = std::make_shared<IdleMonitorScript>())
{
    return [script](const QDBusMessage &call) {
        // Any other call, RemoveWatch among them, gets an empty success reply.
        if (call.member() != QLatin1String("AddUserActiveWatch"))
            return call.createReply();
        // An exhausted script gives an empty answer, which matches none of the cases below and so
        // hands out a fresh id.
        const QString answer = script->answers.isEmpty() ? QString() : script->answers.takeFirst();
        if (answer == QLatin1String("error"))
            return call.createErrorReply(QStringLiteral("org.gnome.Mutter.Failed"), QStringLiteral("no"));
        if (answer == QLatin1String("wrong type"))
            return call.createReply(QStringLiteral("7"));
        if (answer == QLatin1String("late"))
            return QDBusMessage();
        // For example, the first successful arm records 7, replies 7u and leaves next at 8.
        script->lastWatch = script->next++;
        return call.createReply(QVariant::fromValue(*script->lastWatch));
    };
}

// The argument may be of any type, so a test can send an id never handed out (99) or a wrong
// signature (the string "8").
void fireWatch(const test::FakeDBusService &service, const QVariant &id)
{
    service.emitSignal(monitorPath, monitorInterface, QStringLiteral("WatchFired"), { id });
}

// The exact info lines expected while a Wayland session waits for the monitor, with and without an
// X display; the desktop tests compare against them verbatim.
QString waitingWithX11()
{
    return QStringLiteral("Wayland session without an idle monitor yet: only clicks in X11 applications are "
                          "seen until it appears");
}

QString waitingAlone()
{
    return QStringLiteral(
        "Wayland session without an idle monitor yet: no activity is seen until it appears");
}

void settle()
{
    // This is a blocking round trip to the bus daemon on the source's own connection. The daemon
    // handles one connection's messages in order, so any match rule the source sent earlier is in
    // place when it returns, and a WatchFired emitted next is not lost.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

/// Makes the right button the primary one on the X server, as a left-handed user's settings do,
/// or the left one again.
bool setLeftHanded(const QString &display, bool leftHanded)
{
    // A connection of its own, closed again below, so the change is made on the server whatever
    // the sources are doing.
    Display *connection = XOpenDisplay(display.toLatin1().constData());
    if (!connection)
        return false;
    // XGetPointerMapping puts the logical button for physical button i+1 at index i; 256 slots
    // hold any map the server reports.
    std::array<unsigned char, 256> map {};
    const int buttons = XGetPointerMapping(connection, map.data(), static_cast<int>(map.size()));
    // Swaps physical buttons 1 and 3. Left-handed, physical 3 gives logical 1, the primary, and
    // physical 1 gives logical 3; false puts both back.
    map[0] = leftHanded ? 3 : 1;
    map[2] = leftHanded ? 1 : 3;
    // Only a map of at least three buttons can be swapped, and it is written back at its reported
    // length. A MappingBusy answer (a swapped button held down) counts as failure too.
    const bool done = buttons >= 3 && XSetPointerMapping(connection, map.data(), buttons) == MappingSuccess;
    XCloseDisplay(connection);
    return done;
}

// A fake service that could not register skips the test rather than failing it. The macro expands
// to a bare if statement, so it is only used as a statement of its own.
#define REQUIRE_SERVICE(service) \
    if (!(service).isValid())    \
        QSKIP("No session bus: run inside scripts/with-test-session");

} // namespace

class ActivitySourcesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tests that need the server check it with ONDREL_REQUIRE_XVFB before use.
    void initTestCase()
    {
        // One server for the class: starting one takes a good second.
        m_server = std::make_unique<test::XvfbSession>();
    }

    // Reset here, so the X server goes away when the class's tests end.
    void cleanupTestCase() { m_server.reset(); }

    void idleMonitorWatchCountsAsActivity()
    {
        const test::LogCapture capture;
        const test::FakeDBusService service(idleMonitor());
        REQUIRE_SERVICE(service);
        // The 10ms keeps the pause before the re-arm short, so each re-arm is seen quickly.
        MutterIdleActivitySource source(
            testLog(category), QDBusConnection::sessionBus(), service.name(), 10ms);
        const QSignalSpy activity(&source, &UserActivitySource::activity);
        QVERIFY(source.start());
        // Start arms exactly one watch; waiting for it and then settling makes sure the
        // subscription is live before anything fires.
        QTRY_COMPARE_WITH_TIMEOUT(
            service.calls(), QStringList { QStringLiteral("AddUserActiveWatch") }, test::kStateWaitMs);
        settle();

        // The first fire of 7 counts; the duplicate comes after that watch was used up and must
        // add nothing.
        fireWatch(service, 7u);
        fireWatch(service, 7u); // a user-active watch fires once
        QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), 2, test::kStateWaitMs); // set again after the pause
        // 99 was never handed out, and "8" has the wrong signature, so both are ignored. Only 8u,
        // the re-armed watch's id, counts, bringing activity to 2.
        fireWatch(service, 99u);
        fireWatch(service, QStringLiteral("8"));
        fireWatch(service, 8u);
        // One sender's signals arrive in order: the second activity comes after the others were handled.
        QTRY_COMPARE_WITH_TIMEOUT(activity.size(), 2, test::kStateWaitMs);
        // Using watch 8 starts a third arm, which gets id 9.
        QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), 3, test::kStateWaitMs);
        QVERIFY(capture.messages(category, QtDebugMsg)
                    .contains(QStringLiteral("Ignoring idle monitor WatchFired of signature \"s\"")));

        // The third watch may still be on its way here: stopping removes it either way.
        source.stop();
        const QString add = QStringLiteral("AddUserActiveWatch");
        QTRY_COMPARE_WITH_TIMEOUT(service.calls(),
            (QStringList { add, add, add, QStringLiteral("RemoveWatch") }), test::kStateWaitMs);
        QCOMPARE(activity.size(), 2);
        // Ignored fires are logged only at debug level, never as critical.
        QVERIFY(capture.messages(category, QtCriticalMsg).isEmpty());
    }

    void idleMonitorStoppedWhileArmingRemovesTheWatch()
    {
        // The compositor answers only when the test lets it, after the source has stopped.
        const auto held = std::make_shared<QList<QDBusMessage>>();
        const auto removed = std::make_shared<QList<uint>>();
        // AddUserActiveWatch calls are kept unanswered in `held`; any other call is taken as
        // RemoveWatch and its first argument, the watch id, is recorded.
        const test::FakeDBusService service([held, removed](const QDBusMessage &call) {
            if (call.member() == QLatin1String("AddUserActiveWatch")) {
                held->append(call);
                return QDBusMessage();
            }
            removed->append(call.arguments().value(0).toUInt());
            return call.createReply();
        });
        REQUIRE_SERVICE(service);
        MutterIdleActivitySource source(
            testLog(category), QDBusConnection::sessionBus(), service.name(), 10ms);
        QVERIFY(source.start());
        QTRY_COMPARE_WITH_TIMEOUT(held->size(), 1, test::kStateWaitMs);

        // The stop comes while the arm is still pending; only afterwards does the compositor's
        // reply hand out id 7.
        source.stop();
        service.connection().send(held->constFirst().createReply(QVariant::fromValue(7u)));
        // The source must remove the late watch 7 rather than keep it.
        QTRY_COMPARE_WITH_TIMEOUT(*removed, QList<uint> { 7u }, test::kStateWaitMs);
        // Exactly one arm and one removal: the stopped source never arms again.
        QCOMPARE(service.calls(),
            (QStringList { QStringLiteral("AddUserActiveWatch"), QStringLiteral("RemoveWatch") }));
    }

    void idleMonitorRecovers_data()
    {
        // `answers` preloads the script; the run must use all of it before a watch finally holds.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("away"); // when the monitor is off the bus for a while
        QTest::addColumn<QString>("reason"); // how the line that says it stopped ends

        const QString id = QStringLiteral("id");
        const QString error = QStringLiteral("error");
        const QString late = QStringLiteral("late");
        const QString failed = QStringLiteral("org.gnome.Mutter.Failed: no");
        const QString noReply = QStringLiteral("org.freedesktop.DBus.Error.NoReply: ");
        // Two errors in a row still give a single "unavailable" line, because the test later
        // expects exactly two info lines in all.
        QTest::newRow("error at start") << QStringList { error, error } << QString() << failed;
        QTest::newRow("wrong type at start") << QStringList { QStringLiteral("wrong type") } << QString()
                                             << QStringLiteral("unexpected answer of signature \"s\"");
        QTest::newRow("late at start") << QStringList { late } << QString() << noReply;
        // Rows starting with "id" arm successfully at first, so the failure comes only at the
        // re-arm after a fire.
        QTest::newRow("error at the re-arm") << QStringList { id, error, error } << QString() << failed;
        QTest::newRow("late at the re-arm") << QStringList { id, late, error } << QString() << noReply;
        // Nobody owns the name when the source starts, so the bus itself answers with
        // ServiceUnknown.
        QTest::newRow("away at start") << QStringList() << QStringLiteral("at start")
                                       << QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: ");
        QTest::newRow("leaves while watching") << QStringList() << QStringLiteral("once armed")
                                               << QStringLiteral("the idle monitor left the bus");
    }

    void idleMonitorRecovers()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, away);
        QFETCH(QString, reason);
        // The fake service's own bus accessor decides whether the test can run here.
        if (!test::FakeDBusService::sessionBus().isConnected())
            QSKIP("No session bus: run inside scripts/with-test-session");

        const test::LogCapture capture;
        const auto script = std::make_shared<IdleMonitorScript>();
        script->answers = answers;
        // A name nobody owns yet, so the service can come up at the moment each row chooses, and
        // again under the same name after a reset.
        const QString name = test::FakeDBusService::unusedName();
        std::unique_ptr<test::FakeDBusService> service;
        // Replaces any earlier service but keeps the shared script, so answers carry on and ids
        // keep counting.
        const auto comeUp = [&] {
            service = std::make_unique<test::FakeDBusService>(idleMonitor(script), name);
            return service->isValid();
        };
        // Every row except "at start" has the monitor on the bus before the source starts.
        if (away != QLatin1String("at start"))
            QVERIFY(comeUp());
        MutterIdleActivitySource source(
            testLog(category), QDBusConnection::sessionBus(), name, 10ms, 500ms, { 10ms, 40ms });
        const QSignalSpy activity(&source, &UserActivitySource::activity);
        QVERIFY(source.start());
        const auto lines = [&] { return capture.messages(category, QtInfoMsg); };

        if (away == QLatin1String("at start")) {
            // The "unavailable" line shows the source met the missing monitor before it appears.
            QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, test::kStateWaitMs);
            QVERIFY(comeUp());
        } else if (away == QLatin1String("once armed")) {
            QTRY_COMPARE_WITH_TIMEOUT(
                service->calls().size(), 1, test::kStateWaitMs); // and its answer is on its way
            // Dropping the service frees the name while a watch is set or being set, which the
            // source must notice.
            service.reset();
            QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, test::kStateWaitMs);
            QVERIFY(comeUp());
        } else if (answers.constFirst() == QLatin1String("id")) {
            QTRY_VERIFY_WITH_TIMEOUT(script->lastWatch, test::kStateWaitMs);
            settle();
            fireWatch(*service, *script->lastWatch); // set again after the pause, and that fails
            // That fire still counts as activity, even though the re-arm that follows fails.
            QTRY_COMPARE_WITH_TIMEOUT(activity.size(), 1, test::kStateWaitMs);
        }
        // Back once a watch is set again: the one handed out last.
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, test::kStateWaitMs);
        // Every scripted failure was met before the final success.
        QVERIFY(script->answers.isEmpty());
        const qsizetype before = activity.size();
        // Firing the id handed out last shows the new watch is live.
        fireWatch(*service, *script->lastWatch);
        QTRY_COMPARE_WITH_TIMEOUT(activity.size(), before + 1, test::kStateWaitMs);

        // The first line must name the first failure; on a mismatch, the actual line is printed.
        QVERIFY2(lines().constFirst().startsWith(
                     QStringLiteral("User activity from the idle monitor unavailable: ") + reason),
            qPrintable(lines().constFirst()));
        QCOMPARE(lines().constLast(), QStringLiteral("User activity from the idle monitor available again"));
        // Exactly two lines: failures repeated during the retries are not logged again.
        QCOMPARE(lines().size(), 2);
        QVERIFY(capture.messages(category, QtCriticalMsg).isEmpty());
        source.stop();
    }

    void xinputSeesLogicalLeftButtonReleases_data()
    {
        QTest::addColumn<bool>("leftHanded");
        QTest::addColumn<int>("button"); // physical
        // Whether the physical button maps to logical button 1 under the row's mapping.
        QTest::addColumn<bool>("counts");
        QTest::newRow("left") << false << 1 << true;
        QTest::newRow("middle") << false << 2 << false;
        QTest::newRow("right") << false << 3 << false;
        QTest::newRow("left-handed: right is primary") << true << 3 << true;
        QTest::newRow("left-handed: left is secondary") << true << 1 << false;
    }

    void xinputSeesLogicalLeftButtonReleases()
    {
        QFETCH(bool, leftHanded);
        QFETCH(int, button);
        QFETCH(bool, counts);
        const test::XvfbSession &server = *m_server;
        ONDREL_REQUIRE_XVFB(server);
        // The mapping is set for every row, since the server is shared and an earlier row may have
        // swapped it.
        QVERIFY(setLeftHanded(server.displayName(), leftHanded));
        const int primary = leftHanded ? 3 : 1;

        XInputActivitySource source(testLog(category), server.displayName());
        const QSignalSpy activity(&source, &UserActivitySource::activity);
        QVERIFY(source.start());
        QVERIFY(server.click(button));
        // Once the primary click's activity arrives, the earlier click has been handled, so the
        // count is final.
        QVERIFY(server.click(primary)); // the server handles clicks in order: this one comes last
        // For example, the left-handed row clicking physical 1 gets logical 3, so only the primary
        // click (physical 3) counts, and 1 is expected.
        const int expected = counts ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(activity.size(), expected, test::kStateWaitMs);
        // A short wait catches any extra activity arriving late.
        QTest::qWait(50);
        QCOMPARE(activity.size(), expected);

        source.stop();
        // Clicks after stop must not be seen.
        QVERIFY(server.click(primary));
        QTest::qWait(100);
        QCOMPARE(activity.size(), expected);
    }

    void xinputWithoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("line");
        QTest::newRow("none set") << QString() << QStringLiteral("No X display to watch for clicks");
        // A display name no server is listening on, so opening it fails.
        const QString unused = test::XvfbSession::unusedDisplay();
        QTest::newRow("nobody listening")
            << unused << QStringLiteral("Cannot open X display %1 to watch for clicks").arg(unused);
    }

    void xinputWithoutDisplay()
    {
        QFETCH(QString, display);
        QFETCH(QString, line);
        const test::LogCapture capture;
        XInputActivitySource source(testLog(category), display);
        QVERIFY(!source.start());
        // A failed start logs exactly one line, and stop is still called after it.
        QCOMPARE(capture.messages(category), QStringList { line });
        source.stop();
    }

    void xinputOutlivesItsServer()
    {
        const test::LogCapture capture;
        // A server of its own, because this test kills it; the shared one stays up for the others.
        ONDREL_START_XVFB(server);
        XInputActivitySource source(testLog(category), server.displayName());
        QVERIFY(source.start());
        server.kill();
        // Losing the server is reported once, at critical level.
        QTRY_COMPARE_WITH_TIMEOUT(capture.messages(category, QtCriticalMsg),
            QStringList { QStringLiteral("Lost the connection to X display %1; clicks are no longer seen")
                              .arg(server.displayName()) },
            test::kStateWaitMs);
        source.stop();
    }

    void desktopPicksTheSessionsInput_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("idleMonitor");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<QString>("via"); // "idle", "x11" or empty: none
        QTest::addColumn<bool>("started");
        // The info line start must log; empty means none. On Wayland the idle monitor wins over an
        // X display. Without the monitor, start still succeeds and its name is followed. Outside
        // Wayland with no display, start fails.
        QTest::addColumn<QString>("info");

        const QString idle = QStringLiteral(
            "Wayland session: any input the compositor's idle monitor reports counts as a click");
        const QString none = QStringLiteral(
            "No global mouse monitor in this session: no click can be seen, so no presence is reported");
        const QString x11 = QStringLiteral("x11");
        QTest::newRow("X11") << false << true << true << x11 << true << QString();
        QTest::newRow("GNOME Wayland") << true << true << true << QStringLiteral("idle") << true << idle;
        // The idle monitor's name is followed meanwhile.
        QTest::newRow("other Wayland with XWayland")
            << true << false << true << x11 << true << waitingWithX11();
        QTest::newRow("Wayland, nothing") << true << false << false << QString() << true << waitingAlone();
        QTest::newRow("no display at all") << false << false << false << QString() << false << none;
    }

    void desktopPicksTheSessionsInput()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, idleMonitor);
        QFETCH(bool, x11);
        QFETCH(QString, via);
        QFETCH(bool, started);
        QFETCH(QString, info);

        const test::LogCapture capture;
        // The `::` reaches the free function, which the bool column fetched above hides.
        const test::FakeDBusService service(::idleMonitor());
        REQUIRE_SERVICE(service);
        const test::XvfbSession &server = *m_server;
        ONDREL_REQUIRE_XVFB(server);
        // The last xinput row leaves the shared server left-handed, and click(1) below must be the
        // primary button.
        QVERIFY(setLeftHanded(server.displayName(), false));
        // In rows without a monitor, its name is one nobody owns.
        const QString monitorName = idleMonitor ? service.name() : test::FakeDBusService::unusedName();
        DesktopActivitySource source(testLog(category), QDBusConnection::sessionBus(),
            x11 ? server.displayName() : QString(), wayland, monitorName);
        const QSignalSpy activity(&source, &UserActivitySource::activity);

        // The info line is compared right after start, so it must be logged during start itself.
        QCOMPARE(source.start(), started);
        QCOMPARE(
            capture.messages(category, QtInfoMsg), info.isEmpty() ? QStringList() : QStringList { info });
        if (via == QLatin1String("idle")) {
            QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), 1, test::kStateWaitMs);
            settle();
            fireWatch(service, 7u);
            QTRY_COMPARE_WITH_TIMEOUT(activity.size(), 1, test::kStateWaitMs);
        } else if (via == QLatin1String("x11")) {
            QVERIFY(server.click(1));
            QTRY_COMPARE_WITH_TIMEOUT(activity.size(), 1, test::kStateWaitMs);
            // In the X11 row a monitor is on the bus, yet it is never called.
            QVERIFY(service.calls().isEmpty());
        }
        source.stop();
    }

    void desktopTakesUpAnIdleMonitorThatComesLate_data()
    {
        QTest::addColumn<bool>("x11");
        QTest::addColumn<QString>("waiting");
        QTest::newRow("after XWayland") << true << waitingWithX11();
        QTest::newRow("after nothing") << false << waitingAlone();
    }

    void desktopTakesUpAnIdleMonitorThatComesLate()
    {
        QFETCH(bool, x11);
        QFETCH(QString, waiting);
        if (!test::FakeDBusService::sessionBus().isConnected())
            QSKIP("No session bus: run inside scripts/with-test-session");
        const test::XvfbSession &server = *m_server;
        ONDREL_REQUIRE_XVFB(server);

        const test::LogCapture capture;
        const QString name = test::FakeDBusService::unusedName();
        // The session is Wayland, and the monitor's name is still unowned.
        DesktopActivitySource source(testLog(category), QDBusConnection::sessionBus(),
            x11 ? server.displayName() : QString(), true, name);
        const QSignalSpy activity(&source, &UserActivitySource::activity);
        QVERIFY(source.start());
        QCOMPARE(capture.messages(category, QtInfoMsg), QStringList { waiting });

        // The compositor takes the name only now, as a slow session start does.
        const test::FakeDBusService service(::idleMonitor(), name);
        QVERIFY(service.isValid());
        // The source takes up the monitor as soon as the name appears, with a single arm.
        QTRY_COMPARE_WITH_TIMEOUT(
            service.calls(), QStringList { QStringLiteral("AddUserActiveWatch") }, test::kStateWaitMs);
        settle();
        fireWatch(service, 7u);
        QTRY_COMPARE_WITH_TIMEOUT(activity.size(), 1, test::kStateWaitMs);
        // The idle line is added after the waiting line, not in its place.
        QCOMPARE(capture.messages(category, QtInfoMsg),
            (QStringList { waiting,
                QStringLiteral(
                    "Wayland session: any input the compositor's idle monitor reports counts as a click") }));
        source.stop();
    }

private:
    // Made in initTestCase and shared by every test that uses an X server.
    std::unique_ptr<test::XvfbSession> m_server;
};

ONDREL_TEST(ActivitySourcesTest)

#include "tst_ActivitySources.moc"
