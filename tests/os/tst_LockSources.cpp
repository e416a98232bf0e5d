// SPDX-License-Identifier: MIT
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "FakeDBusService.h"
#include "os/desktop/LogindLockSource.h"
#include "os/desktop/ScreenSaverLockSource.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestLog.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::testLog;

namespace {

// This category is passed to every source through testLog, and the captures read their messages
// from it.
const QString category = QStringLiteral("LockMonitor");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// The session object the fake logind hands out. Lock signals are sent on this path, and
// sessionPath() is compared with it.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");

/// How the fake logind answers one method.
struct Answer
{
    // With path, the fake replies with the path (or the display structure for Get); with error, it
    // sends a NoSuchSession error. With wrongType, it replies successfully with a plain string,
    // and with silent it sends no reply, so the caller waits out its timeout. The default is
    // error, so a default-built Logind fails every method.
    enum Kind { path, error, wrongType, silent } kind = error;
    QString value;
};

Answer path(const QString &value)
{
    return { Answer::path, value };
}
const Answer fails { Answer::error, {} };
const Answer wrongType { Answer::wrongType, {} };
const Answer silent { Answer::silent, {} };

// One answer per method, listed in the order the source tries them: GetSession, GetSessionByPID,
// GetUser, then Get on the user object. Logind{} makes all four fail.
struct Logind
{
    Answer getSession;
    Answer getSessionByPid;
    Answer getUser;
    Answer display;
};

// Get replies with a variant, so the (string, object path) structure is wrapped in a QDBusVariant.
// The string part is fixed and only the path varies.
QVariant displayStructure(const QString &session)
{
    QDBusArgument structure;
    structure.beginStructure();
    structure << QStringLiteral("d1") << QDBusObjectPath(session);
    structure.endStructure();
    return QVariant::fromValue(QDBusVariant(QVariant::fromValue(structure)));
}

// For silent the switch breaks out, and the function returns a default message. The "late answer"
// rows rely on this meaning the source gets no reply.
QDBusMessage answer(const QDBusMessage &call, const Answer &how, bool isDisplay)
{
    switch (how.kind) {
    case Answer::path:
        return call.createReply(
            isDisplay ? displayStructure(how.value) : QVariant::fromValue(QDBusObjectPath(how.value)));
    case Answer::error:
        return call.createErrorReply(
            QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("none"));
    case Answer::wrongType:
        // A successful reply whose argument is a string rather than an object path. The source
        // must check the argument's type, not just that the reply succeeded.
        return call.createReply(QVariant(how.value + QStringLiteral("/not/a/path")));
    case Answer::silent:
        break;
    }
    return {};
}

// The Logind is captured by value, so the handler stays valid after the data row is gone. Get is
// answered only on the user path that the rows give for GetUser. Any other call gets UnknownMethod
// with the method's name as its text.
test::FakeDBusService::Handler logindHandler(Logind logind)
{
    return [logind](const QDBusMessage &call) {
        const QString method = call.member();
        if (method == QLatin1String("GetSession"))
            return answer(call, logind.getSession, false);
        if (method == QLatin1String("GetSessionByPID"))
            return answer(call, logind.getSessionByPid, false);
        if (method == QLatin1String("GetUser"))
            return answer(call, logind.getUser, false);
        if (method == QLatin1String("Get")
            && call.path() == QLatin1String("/org/freedesktop/login1/user/_1000"))
            return answer(call, logind.display, true);
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
    };
}

/// Makes sure match rules sent so far on the bus connection are in force.
void settle(const QDBusConnection &bus)
{
    // A blocking round trip to the bus daemon. The daemon handles one connection's messages in
    // order, so by the time the reply returns, every AddMatch sent earlier has been processed.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

// The arguments of the standard PropertiesChanged signal: interface name, map of changed values,
// and a list of invalidated names, left empty here.
QVariantList propertiesChanged(const QString &interface, const QVariantMap &changed)
{
    return { interface, changed, QStringList() };
}

// Expands to a bare if without braces. QSKIP returns from the enclosing function, so the macro
// only works directly in a test slot.
#define REQUIRE_SERVICE(service) \
    if (!(service).isValid())    \
        QSKIP("No session bus: run inside scripts/with-test-session");

} // namespace

// Needed so that QTest::addColumn<Logind> and QFETCH can carry the struct through QVariant.
Q_DECLARE_METATYPE(Logind)

class LockSourcesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The calls column lists the methods the fake received, in order. The rows show GetSession is
    // skipped when there is no session id, and that Get is only reached after GetUser succeeds.
    void logindFindsOurSession_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<Logind>("logind");
        QTest::addColumn<QString>("expected"); // empty: gives up
        QTest::addColumn<QStringList>("calls");

        const QString byPid = QStringLiteral("/org/freedesktop/login1/session/_32");
        const QString user = QStringLiteral("/org/freedesktop/login1/user/_1000");
        const QString getSession = QStringLiteral("GetSession");
        const QString getByPid = QStringLiteral("GetSessionByPID");
        const QString getUser = QStringLiteral("GetUser");
        const QString get = QStringLiteral("Get");

        QTest::newRow("session id") << QStringLiteral("c7")
                                    << Logind { path(sessionPath), fails, fails, fails } << sessionPath
                                    << QStringList { getSession };
        QTest::newRow("unknown session id, then process")
            << QStringLiteral("zz") << Logind { fails, path(byPid), fails, fails } << byPid
            << QStringList { getSession, getByPid };
        // An empty session id skips GetSession, so the search starts at GetSessionByPID.
        QTest::newRow("no session id")
            << QString() << Logind { fails, path(byPid), fails, fails } << byPid << QStringList { getByPid };
        QTest::newRow("the user's display session")
            << QString() << Logind { fails, fails, path(user), path(sessionPath) } << sessionPath
            << QStringList { getByPid, getUser, get };
        QTest::newRow("answer of the wrong type")
            << QStringLiteral("c7") << Logind { wrongType, path(byPid), fails, fails } << byPid
            << QStringList { getSession, getByPid };
        // A display session of "/" counts as none. The search gives up after Get, because nothing
        // follows it.
        QTest::newRow("no display session")
            << QString() << Logind { fails, fails, path(user), path(QStringLiteral("/")) } << QString()
            << QStringList { getByPid, getUser, get };
        QTest::newRow("display of the wrong type")
            << QString() << Logind { fails, fails, path(user), wrongType } << QString()
            << QStringList { getByPid, getUser, get };
        // GetUser fails, so Get is never called and the calls end at GetUser.
        QTest::newRow("no session anywhere") << QStringLiteral("c7") << Logind { fails, fails, fails, fails }
                                             << QString() << QStringList { getSession, getByPid, getUser };
        // A step not answered in time passes on to the next.
        QTest::newRow("late answer") << QStringLiteral("c7") << Logind { silent, path(byPid), fails, fails }
                                     << byPid << QStringList { getSession, getByPid };
    }

    // Each call is given 300ms, so a silent step passes to the next one after that time rather
    // than blocking the search.
    void logindFindsOurSession()
    {
        QFETCH(QString, sessionId);
        QFETCH(Logind, logind);
        QFETCH(QString, expected);
        QFETCH(QStringList, calls);

        const test::LogCapture capture;
        const test::FakeDBusService service(logindHandler(logind));
        REQUIRE_SERVICE(service);
        LogindLockSource source(
            testLog(category), test::FakeDBusService::sessionBus(), service.name(), sessionId, 300ms);
        source.start();

        const auto errors = [&] { return capture.messages(category, QtCriticalMsg); };
        // Waits until a path is found or a critical line is logged; either one ends a search that
        // has no retry.
        QTRY_VERIFY_WITH_TIMEOUT(!source.sessionPath().isEmpty() || !errors().isEmpty(), test::kStateWaitMs);
        QCOMPARE(source.sessionPath(), expected);
        QCOMPARE(service.calls(), calls);
        // Giving up logs exactly one critical line, with a fixed prefix that the retry test also
        // checks.
        if (expected.isEmpty()) {
            QCOMPARE(errors().size(), 1);
            QVERIFY2(
                errors().constFirst().startsWith(QStringLiteral("Screen lock from logind unavailable: ")),
                qPrintable(errors().constFirst()));
        } else {
            QVERIFY(errors().isEmpty());
        }
    }

    void logindUnreachable_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no such service") << true << QStringLiteral("ServiceUnknown");
        QTest::newRow("no bus") << false << QStringLiteral("no connection to the system bus");
    }

    // The first row names a service nobody owns, so the call fails with ServiceUnknown. The second
    // uses a connection name that was never opened, so the bus is unconnected and no call can be
    // made.
    void logindUnreachable()
    {
        QFETCH(bool, connected);
        QFETCH(QString, detail);
        const test::LogCapture capture;
        const QDBusConnection bus = connected ? test::FakeDBusService::sessionBus()
                                              : QDBusConnection(QStringLiteral("ondrel-not-connected"));
        if (connected && !bus.isConnected())
            QSKIP("No session bus: run inside scripts/with-test-session");
        LogindLockSource source(
            testLog(category), bus, test::FakeDBusService::unusedName(), QStringLiteral("c7"), 2s);
        source.start();
        // Either way, exactly one critical line names the cause and no session path is set.
        QTRY_COMPARE_WITH_TIMEOUT(capture.messages(category, QtCriticalMsg).size(), 1, test::kStateWaitMs);
        QVERIFY(capture.messages(category, QtCriticalMsg).constFirst().contains(detail));
        QVERIFY(source.sessionPath().isEmpty());
    }

    // "fails" makes every method return an error and "late" leaves every call unanswered. "away"
    // starts with nobody owning the name, and the rows show that case ends its critical line with
    // the D-Bus error name instead.
    void logindLooksAgainUntilItFindsTheSession_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason"); // how the line that says it stopped ends
        const QString notFound = QStringLiteral("no login session found for this process");
        QTest::newRow("every step fails") << QStringLiteral("fails") << notFound;
        QTest::newRow("every step late") << QStringLiteral("late") << notFound;
        QTest::newRow("logind away") << QStringLiteral("away")
                                     << QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: ");
    }

    // The handler is copied into the service, so the switch from failing to working goes through a
    // shared_ptr that both the test and the lambda hold. The service is built under a fixed unused
    // name so it can appear after the source has started.
    void logindLooksAgainUntilItFindsTheSession()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, reason);
        const QDBusConnection bus = test::FakeDBusService::sessionBus();
        if (!bus.isConnected())
            QSKIP("No session bus: run inside scripts/with-test-session");

        const test::LogCapture capture;
        const auto fixed = std::make_shared<bool>(false);
        const Answer meanwhile = trouble == QLatin1String("late") ? silent : fails;
        const auto troubled = logindHandler({ meanwhile, meanwhile, meanwhile, meanwhile });
        const auto working = logindHandler({ path(sessionPath), fails, fails, fails });
        const QString name = test::FakeDBusService::unusedName();
        std::unique_ptr<test::FakeDBusService> service;
        // In the "away" case this runs only after the first critical line, so the source must
        // notice that the service has appeared under its name.
        const auto comeUp = [&] {
            service = std::make_unique<test::FakeDBusService>(
                [=](const QDBusMessage &call) { return *fixed ? working(call) : troubled(call); }, name);
            return service->isValid();
        };
        if (trouble != QLatin1String("away"))
            QVERIFY(comeUp());
        LogindLockSource source(testLog(category), bus, name, QStringLiteral("c7"), 200ms, { 10ms, 40ms });
        const QSignalSpy locked(&source, &ScreenLockSource::screenLocked);
        source.start();
        const auto errors = [&] { return capture.messages(category, QtCriticalMsg); };

        // The first failed search logs one critical line. The count checked later shows that
        // retries do not log another.
        QTRY_COMPARE_WITH_TIMEOUT(errors().size(), 1, test::kStateWaitMs);
        if (trouble == QLatin1String("away"))
            QVERIFY(comeUp());
        else // looked for it again, without a second line
            QTRY_VERIFY_WITH_TIMEOUT(
                service->calls().count(QStringLiteral("GetSession")) >= 2, test::kStateWaitMs);
        *fixed = true;

        // After the switch GetSession succeeds, so a later retry finds the session.
        QTRY_COMPARE_WITH_TIMEOUT(source.sessionPath(), sessionPath, test::kStateWaitMs);
        // The source adds its signal match once it has the session, so the match must be in force
        // before the signal is sent, or the signal could be missed.
        settle(bus);
        service->emitSignal(sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
            propertiesChanged(sessionInterface, { { QStringLiteral("LockedHint"), true } }));
        QTRY_COMPARE_WITH_TIMEOUT(locked.size(), 1, test::kStateWaitMs);
        // Across all retries there is still only one critical line, and exactly one info line
        // reports the recovery with the session path.
        QCOMPARE(errors().size(), 1);
        QVERIFY2(errors().constFirst().startsWith(
                     QStringLiteral("Screen lock from logind unavailable: ") + reason),
            qPrintable(errors().constFirst()));
        QCOMPARE(capture.messages(category, QtInfoMsg),
            QStringList { QStringLiteral("Screen lock from logind available again: following session ")
                + sessionPath });
    }

    // The impostor is a second service on the same bus that sends an identical signal. Since the
    // source must ignore it, it matches signals by the sender it was given and not only by path
    // and interface.
    void logindFollowsTheLockHintOfItsSession()
    {
        const test::LogCapture capture;
        const test::FakeDBusService service(logindHandler({ path(sessionPath), fails, fails, fails }));
        REQUIRE_SERVICE(service);
        const test::FakeDBusService impostor(logindHandler({}));
        LogindLockSource source(
            testLog(category), test::FakeDBusService::sessionBus(), service.name(), QStringLiteral("c7"));
        const QSignalSpy locked(&source, &ScreenLockSource::screenLocked);
        const QSignalSpy unlocked(&source, &ScreenLockSource::screenUnlocked);
        source.start();
        QTRY_COMPARE_WITH_TIMEOUT(source.sessionPath(), sessionPath, test::kStateWaitMs);
        settle(test::FakeDBusService::sessionBus());

        const auto send = [&](const QString &path, const QVariantList &arguments) {
            service.emitSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"), arguments);
        };
        const QVariantMap lockedHint { { QStringLiteral("LockedHint"), true } };
        // None of these is our session's boolean lock hint: nothing changes.
        send(sessionPath, propertiesChanged(sessionInterface, { { QStringLiteral("Active"), false } }));
        // The right member, but in the User interface's properties rather than the Session's.
        send(sessionPath, propertiesChanged(QStringLiteral("org.freedesktop.login1.User"), lockedHint));
        // A LockedHint that is a string, not a boolean, is ignored and logged at debug level with
        // its type name.
        send(sessionPath,
            propertiesChanged(sessionInterface, { { QStringLiteral("LockedHint"), QStringLiteral("yes") } }));
        // A body that is not PropertiesChanged's (interface, map, list) is ignored and logged with
        // its signature.
        send(sessionPath, { 42 });
        // The same change on another session's path must not count.
        send(QStringLiteral("/org/freedesktop/login1/session/c8"),
            propertiesChanged(sessionInterface, lockedHint));
        impostor.emitSignal(sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
            propertiesChanged(sessionInterface, lockedHint));

        send(sessionPath, propertiesChanged(sessionInterface, lockedHint));
        send(sessionPath, propertiesChanged(sessionInterface, { { QStringLiteral("LockedHint"), false } }));
        // One sender's signals arrive in order: by the unlock, everything before it was handled.
        QTRY_COMPARE_WITH_TIMEOUT(unlocked.size(), 1, test::kStateWaitMs);
        // Exactly one lock shows that none of the six earlier signals counted.
        QCOMPARE(locked.size(), 1);
        const QStringList debug = capture.messages(category, QtDebugMsg);
        QVERIFY(debug.contains(QStringLiteral("Ignoring logind LockedHint that is no boolean: QString")));
        QVERIFY(debug.contains(QStringLiteral("Ignoring logind PropertiesChanged of signature \"i\"")));

        // After stop, no further lock is counted. The 100ms wait gives a signal that was wrongly
        // still matched time to arrive.
        source.stop();
        send(sessionPath, propertiesChanged(sessionInterface, lockedHint));
        QTest::qWait(100);
        QCOMPARE(locked.size(), 1);
        QVERIFY(capture.messages(category, QtCriticalMsg).isEmpty());
    }

    // The fake service is only there to own a bus name; its handler is never needed here. A string
    // argument is ignored with a debug line, true locks and false unlocks.
    void screenSaverActiveMeansLocked()
    {
        const test::LogCapture capture;
        const test::FakeDBusService service(logindHandler({}));
        REQUIRE_SERVICE(service);
        // The source listens on this path, and the signals are emitted on it.
        const QString path = ScreenSaverLockSource::defaultPath;
        const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
        ScreenSaverLockSource source(testLog(category), test::FakeDBusService::sessionBus(), service.name());
        const QSignalSpy locked(&source, &ScreenLockSource::screenLocked);
        const QSignalSpy unlocked(&source, &ScreenLockSource::screenUnlocked);
        source.start();
        settle(test::FakeDBusService::sessionBus());

        const auto send = [&](const QVariantList &arguments) {
            service.emitSignal(path, interface, QStringLiteral("ActiveChanged"), arguments);
        };
        send({ QStringLiteral("true") });
        send({ true });
        send({ false });
        QTRY_COMPARE_WITH_TIMEOUT(unlocked.size(), 1, test::kStateWaitMs);
        QCOMPARE(locked.size(), 1);
        QVERIFY(capture.messages(category, QtDebugMsg)
                    .contains(QStringLiteral("Ignoring screen saver ActiveChanged of signature \"s\"")));

        source.stop();
        send({ true });
        QTest::qWait(100);
        QCOMPARE(locked.size(), 1);
    }

    // The source starts before anyone owns the name. In each round a service takes the name and is
    // destroyed at the end of the loop body. The lock count rising with each round shows the
    // source follows a new owner of the same name.
    void screenSaverFollowsAServiceThatComesBack()
    {
        const QDBusConnection bus = test::FakeDBusService::sessionBus();
        if (!bus.isConnected())
            QSKIP("No session bus: run inside scripts/with-test-session");
        const QString name = test::FakeDBusService::unusedName();
        ScreenSaverLockSource source(testLog(category), bus, name);
        const QSignalSpy locked(&source, &ScreenLockSource::screenLocked);
        source.start(); // before the service is there

        for (int round = 1; round <= 2; ++round) {
            const test::FakeDBusService service(logindHandler({}), name);
            REQUIRE_SERVICE(service);
            settle(bus);
            service.emitSignal(ScreenSaverLockSource::defaultPath,
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), { true });
            QTRY_COMPARE_WITH_TIMEOUT(locked.size(), round, test::kStateWaitMs);
        }
    }

    // start logs the critical line straight away: it is compared without waiting.
    void screenSaverWithoutSessionBus()
    {
        const test::LogCapture capture;
        ScreenSaverLockSource source(
            testLog(category), QDBusConnection(QStringLiteral("ondrel-not-connected")));
        source.start();
        QCOMPARE(capture.messages(category, QtCriticalMsg),
            QStringList {
                QStringLiteral("Screen saver signals unavailable: no connection to the session bus") });
    }
};

ONDREL_TEST(LockSourcesTest)

#include "tst_LockSources.moc"
