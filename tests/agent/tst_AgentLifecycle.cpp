// SPDX-License-Identifier: MIT
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "agent/UserState.h"
#include "logging/AgentLogRequest.h"
#include "os/crash/HttpCrashReporter.h"
#include "support/AwaitTask.h"
#include "support/CrashReportCollector.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// section(u':', 1) takes everything after the first colon, so "A:Left" gives "A" and "Left", "D1"
// gives "D1" and an empty product, and every entry gets the type "display".
QList<PeripheralInfo> displays(const QStringList &entries) // "serial" or "serial:product"
{
    QList<PeripheralInfo> list;
    for (const QString &entry : entries)
        list.append({ entry.section(u':', 0, 0), entry.section(u':', 1), u"display"_s });
    return list;
}

} // namespace

class AgentLifecycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Before start() there is neither monitoring nor a logger; start() creates both, and the
    // task's start is the first line logged.
    void startRunsTheMonitorTask()
    {
        test::AgentFixture f;
        QVERIFY(!f.agent->isMonitoring());
        QVERIFY(!f.agent->logger());
        f.start();
        QVERIFY(f.agent->isMonitoring());
        QVERIFY(f.agent->logger());
        QCOMPARE(f.lines().first(), u"D Monitor task started"_s);
    }

    // The snapshots the network monitor yields reach the presence decision one by one.
    void snapshotsReachTheDecision()
    {
        test::AgentFixtureOptions options;
        // A zero debounce lets every network change through at once. The addresses are set before
        // start so the start-up snapshot already carries them.
        options.networkDebounce = 0ms;
        test::AgentFixture f(options);
        f.networkState->addresses = { { AddressType::IPv4, u"eth0"_s, u"10.1.2.3"_s } };
        const QSignalSpy contexts(f.agent.get(), &Agent::contextChanged);
        f.start();
        QTRY_COMPARE_WITH_TIMEOUT(contexts.size(), 1, test::kStateWaitMs); // the monitor's start-up snapshot
        // An explicit request yields a second context, and each context is logged once as
        // received.
        f.agent->requestSnapshot();
        QTRY_COMPARE_WITH_TIMEOUT(contexts.size(), 2, test::kStateWaitMs);
        QCOMPARE(f.agent->context()->internalAddresses, f.networkState->addresses);
        QCOMPARE(f.lines().count(u"D Received new network context"_s), 2);
    }

    void timersRunTheirChecks()
    {
        test::AgentFixtureOptions options;
        // A 10 ms interval makes the time-of-day check repeat quickly; two "no click" lines show
        // the timer repeats instead of firing once. No click is made, hence that message.
        options.intervals.timeOfDay = 10ms;
        test::AgentFixture f(options);
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(f.lines().count(u"D No mouse click today"_s) >= 2, test::kStateWaitMs);
    }

    void displayListsAtStart_data()
    {
        QTest::addColumn<bool>("serialMonitoring");
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<int>("snapshotRequests");

        // With reporting on, the scan holds D2 twice, yet D1 and D2 each wait once and one
        // snapshot is asked for; with reporting off nothing waits and none is asked for.
        QTest::newRow("serial reporting on") << true << QStringList { u"D1"_s, u"D2"_s } << 1;
        QTest::newRow("serial reporting off") << false << QStringList() << 0;
    }

    // The list the machine state holds at subscription counts as the first one.
    void displayListsAtStart()
    {
        QFETCH(bool, serialMonitoring);
        QFETCH(QStringList, waiting);
        QFETCH(int, snapshotRequests);

        test::AgentFixtureOptions options;
        options.serialMonitoring = serialMonitoring;
        options.scanOutput = test::displayLine(u"Left"_s, u"D1"_s) + test::displayLine(u"Right"_s, u"D2"_s)
            + test::displayLine(u"Right again"_s, u"D2"_s);
        test::AgentFixture f(options);
        // The check-in's reportSerials turns serial monitoring on; the empty answer leaves it off.
        f.platform.setAnswer(u"/check-in"_s,
            { 200,
                serialMonitoring ? QByteArrayLiteral(R"({"enableDebug":false,"reportSerials":true})")
                                 : QByteArrayLiteral("{}") });
        // The spy is made before start() so a fingerprint change during start-up counts.
        const QSignalSpy fingerprintWrites(f.agent.get(), &Agent::fingerprintChanged);
        f.start();

        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()), waiting);
        QCOMPARE(f.snapshotRequests(), snapshotRequests);
        QCOMPARE(fingerprintWrites.isEmpty(), !serialMonitoring);
        // The monitor line lists all three scanned entries, while the refresh line keeps each
        // serial once, with the name of its first entry (D2 stays "Right").
        if (serialMonitoring) {
            QVERIFY(
                f.lines().contains(u"D Monitor serials updated: [D1 (Left, display), D2 (Right, display), "
                                   "D2 (Right again, display)]"_s));
            QVERIFY(f.lines().contains(
                u"D Refreshing presence with serials [D1 (Left, display), D2 (Right, display)]"_s));
        }
    }

    void takePeripherals_data()
    {
        QTest::addColumn<QStringList>("known"); // taken first; its serials then wait
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<bool>("asksForSnapshot");

        // Rows: the same serials under other names add nothing and ask for no snapshot; dropping A
        // and adding C keeps A waiting beside B and C; a duplicate serial waits once; an empty
        // list changes nothing waiting.
        QTest::newRow("same serials, other order and names")
            << QStringList { u"A:Left"_s, u"B:Right"_s } << QStringList { u"B:Big"_s, u"A:Small"_s }
            << QStringList { u"A"_s, u"B"_s } << false;
        QTest::newRow("one dropped, one added")
            << QStringList { u"A"_s, u"B"_s } << QStringList { u"B"_s, u"C"_s }
            << QStringList { u"A"_s, u"B"_s, u"C"_s } << true;
        QTest::newRow("a serial listed twice counts once")
            << QStringList() << QStringList { u"A:One"_s, u"A:Two"_s } << QStringList { u"A"_s } << true;
        QTest::newRow("empty list") << QStringList { u"A"_s } << QStringList() << QStringList { u"A"_s }
                                    << false;
    }

    // New serials join those still waiting; none is lost by a later list.
    void takePeripherals()
    {
        QFETCH(QStringList, known);
        QFETCH(QStringList, delivered);
        QFETCH(QStringList, waiting);
        QFETCH(bool, asksForSnapshot);

        test::AgentFixture f;
        f.start();
        // The first take sets the known serials, and the records are cleared so the counts below
        // belong to the second take alone.
        f.agent->takePeripherals(displays(known));
        f.clearRecords();
        const QSignalSpy peripheralWrites(f.agent.get(), &Agent::peripheralsChanged);
        const QSignalSpy fingerprintWrites(f.agent.get(), &Agent::fingerprintChanged);
        f.agent->takePeripherals(displays(delivered));

        // peripheralsChanged fires once even when no serial is new. peripherals() keeps the
        // delivered list as it came, so the "listed twice" row holds 2 entries while only 1 serial
        // waits.
        QCOMPARE(peripheralWrites.size(), 1);
        QCOMPARE(f.agent->peripherals().size(), delivered.size());
        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()), waiting);
        QCOMPARE(f.snapshotRequests(), asksForSnapshot ? 1 : 0);
        QCOMPARE(fingerprintWrites.size(), asksForSnapshot ? 1 : 0);
    }

    // Forget the displays, rescan, forget the match, ask for a snapshot: in that order.
    void refresh()
    {
        test::AgentFixtureOptions options;
        options.serialMonitoring = true;
        options.scanOutput = test::displayLine(u"Office"_s, u"D1"_s);
        test::AgentFixture f(options);
        f.platform.setAnswer(
            u"/check-in"_s, { 200, QByteArrayLiteral(R"({"enableDebug":false,"reportSerials":true})") });
        f.start();
        // A click plus a snapshot reports D1, leaving nothing unreported before the refresh.
        f.click();
        f.handle(test::AgentFixture::snapshot()); // reports D1
        QCOMPARE(f.agent->unreportedPeripherals(), QList<PeripheralInfo>());
        f.clearRecords();

        QStringList order;
        connect(f.agent.get(), &Agent::peripheralsChanged, this,
            [&order](const QList<PeripheralInfo> &list) { order << u"peripherals %1"_s.arg(list.size()); });
        connect(&f.agent->machineState(), &MachineState::peripheralsSubject, this,
            [&order] { order << u"scan"_s; });
        // The handler records the snapshot-request count at the moment of the fingerprint change;
        // 0 there and 1 afterwards shows the snapshot is asked for after that change.
        connect(f.agent.get(), &Agent::fingerprintChanged, this,
            [&order, &f] { order << u"fingerprint, snapshots asked %1"_s.arg(f.snapshotRequests()); });
        f.agent->refresh();
        QCOMPARE(order, (QStringList { u"peripherals 0"_s, u"scan"_s, u"fingerprint, snapshots asked 0"_s }));
        QCOMPARE(f.snapshotRequests(), 1);

        test::drainEvents(); // the rescan's list, debounced: every serial in it is new again
        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()), QStringList { u"D1"_s });
    }

    void stopWhileWaiting()
    {
        test::AgentFixture f;
        f.start();
        f.clearRecords();
        // stop() ends monitoring at once and stops the lock source once. The cancellation reaches
        // the reporter and the log only after pending events run.
        f.agent->stop();
        QVERIFY(!f.agent->isMonitoring());
        QCOMPARE(f.lockSource->stops, 1);
        test::drainEvents();
        QCOMPARE(f.recordingReporter.messages(), QStringList { u"Monitor task cancelled"_s });
        QCOMPARE(f.lines(), QStringList { u"E Monitor task cancelled"_s });

        // Nothing reaches the Agent any more.
        f.click();
        // The click after stop() never reaches the lock monitor, so the last click stays at
        // distantPast().
        QCOMPARE(f.agent->lockMonitor().lastClick(), LockMonitor::distantPast());
        f.agent->machineState().setSerialMonitoringEnabled(true);
        f.scanner->output = test::displayLine(u"Office"_s, u"D1"_s);
        // A display change with serial monitoring on would normally deliver D1; after stop() the
        // peripheral list stays empty.
        f.displayChanges->reconfigure(1, 0);
        test::drainEvents();
        QCOMPARE(f.agent->peripherals(), QList<PeripheralInfo>());
    }

    // A snapshot being handled is handled to its end; then the task ends.
    void stopWhileHandling()
    {
        test::AgentFixtureOptions options;
        options.networkDebounce = 0ms;
        test::AgentFixture f(options);
        f.start();
        // Waiting for a context first makes sure the snapshot below can be handled.
        QTRY_VERIFY_WITH_TIMEOUT(f.agent->context(), test::kStateWaitMs);
        f.click();
        f.keychain->hold = Wakeup();
        const int lookups = f.keychain->lookups;
        // Taking a new serial starts handling, which blocks in the keychain lookup; the lookup
        // count rising by one shows it has got there.
        f.agent->takePeripherals(displays({ u"S1"_s }));
        QTRY_COMPARE_WITH_TIMEOUT(f.keychain->lookups, lookups + 1, test::kStateWaitMs);

        // Stopping while the handler is blocked reports nothing yet. After release the handling
        // finishes, sends its one presence report, and only then is the task reported cancelled.
        f.agent->stop();
        test::drainEvents();
        QCOMPARE(f.recordingReporter.messages(), QStringList());
        f.keychain->release();
        QTRY_COMPARE_WITH_TIMEOUT(
            f.recordingReporter.messages(), QStringList { u"Monitor task cancelled"_s }, test::kStateWaitMs);
        QCOMPARE(f.presenceReports().size(), 1);
    }

    // Destroying the network monitor with the Agent wakes the monitor task on the spot; it
    // ends without a word, for the Agent is going, not stopped.
    void destroyedWhileMonitoring()
    {
        test::RecordingCrashReporter reporter; // outlives the Agent
        {
            test::AgentFixtureOptions options;
            options.reporter = &reporter;
            test::AgentFixture f(options);
            f.start();
            QVERIFY(f.agent->isMonitoring());
            // Start-up messages are cleared so that only what the destruction reports would show.
            reporter.clear();
        }
        QCOMPARE(reporter.messages(), QStringList());
    }

    // Reporter events as the collector receives them: the launch's tags in order, the texts, no secret.
    void reporterEventsAtTheCollector()
    {
        test::CrashReportCollector collector;
        const QTemporaryDir data;
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        test::startReporting(reporter, collector.endpoint().toString());
        // The tags are set in this order, and the indexOf checks below demand the same order in
        // every raw event body.
        reporter.configureScope([](CrashReporterScope &scope) {
            scope.setTag(u"bundleID"_s, u"app.ondrel.ondrelagent"_s);
            scope.setTag(u"appName"_s, u"OndrelAgent"_s);
            scope.setTag(u"serial_number"_s, u"MACHINE-1"_s);
        });
        test::AgentFixtureOptions options;
        options.reporter = &reporter;
        test::AgentFixture f(options);
        f.start();
        // Without a secret the first snapshot cannot send presence, giving the "Missing secret"
        // info event.
        f.keychain->secret.reset();
        f.click();
        f.agent->takePeripherals(displays({ u"S1"_s }));
        f.handle(test::AgentFixture::snapshot()); // incomplete: no secret
        // With the secret back but presence answering 500, the second snapshot yields an info
        // event and an error event of type OndrelClientError. stop() then adds the cancellation,
        // four events in all.
        f.keychain->secret = f.platform.secret();
        f.platform.setAnswer(u"/presence"_s, { 500, QByteArrayLiteral("{}") });
        f.agent->takePeripherals(displays({ u"S2"_s }));
        f.handle(test::AgentFixture::snapshot()); // refused
        f.agent->stop();

        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 4, test::kStateWaitMs);
        QStringList texts;
        for (const test::RecordedRequest &request : collector.requests()) {
            const QJsonObject event = QJsonDocument::fromJson(request.body).object();
            // An event's text is its level followed by its message or, when it has none, its
            // exception's type.
            texts << event.value(u"level"_s).toString() + u' '
                    + (event.contains(u"message"_s)
                            ? event.value(u"message"_s).toString()
                            : event.value(u"exception"_s).toObject().value(u"type"_s).toString());
            const qsizetype bundle = request.body.indexOf("\"bundleID\":");
            const qsizetype app = request.body.indexOf("\"appName\":");
            const qsizetype serial = request.body.indexOf("\"serial_number\":");
            QVERIFY(bundle >= 0 && bundle < app && app < serial);
            // No event body may contain the platform's secret or the registration key.
            QVERIFY(!request.body.contains(f.platform.secret().toUtf8()));
            QVERIFY(!request.body.contains("registration-key-1"));
        }
        QCOMPARE(texts,
            (QStringList {
                u"info Unable to send presence - Missing secret,or endpoint or registration key - "_s
                    + f.platform.endpoint().toString() + u" or <set> projectID <set> instanceID <set>"_s,
                u"info Error sending presence"_s, u"error OndrelClientError"_s,
                u"info Monitor task cancelled"_s }));
    }

    // The Agent's records leave through the log upload, signed like every call.
    void logRecordsAreUploaded()
    {
        test::AgentFixture f;
        f.start();
        // Advancing the fixture's clock 5 s sets off the log upload.
        f.clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(f.platform.calls(u"/log"_s).size(), 1, test::kStateWaitMs);
        const test::PlatformDouble::Call call = f.platform.calls(u"/log"_s).first();
        // An empty problems list is what this test takes as a correctly signed call; the path
        // carries the agent's identifier.
        QCOMPARE(call.problems, QStringList());
        QCOMPARE(call.path, u"/api/agent-1/log"_s);
        const AgentLogRequest request = AgentLogRequest::fromJson(call.json());
        QVERIFY(!request.logMessages.isEmpty());
        QCOMPARE(request.logMessages.first().message, u"Monitor task started"_s);
    }

    // The UserState is built before the managed setting is written, yet afterwards it returns
    // "jdoe"; so the name is read on each call, and without the setting some non-empty name is
    // returned.
    void userName()
    {
        test::TempEnvironment environment;
        const UserState user { Settings() };
        QVERIFY(!user.userName().isEmpty());
        environment.writeManaged({ { u"username"_s, u"jdoe"_s } });
        QCOMPARE(user.userName(), u"jdoe"_s);
    }
};

ONDREL_TEST(AgentLifecycleTest)
#include "tst_AgentLifecycle.moc"
