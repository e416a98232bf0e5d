// SPDX-License-Identifier: MIT
#include <QSignalSpy>
#include <QTest>

#include "agent/KeychainUnavailableError.h"
#include "support/AwaitTask.h"
#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QList<PeripheralInfo> displays(const QStringList &serials)
{
    QList<PeripheralInfo> list;
    for (const QString &serial : serials)
        list.append({ serial, QStringLiteral("Screen ") + serial, QStringLiteral("display") });
    return list;
}

QStringList split(const char *steps)
{
    return QString::fromLatin1(steps).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class AgentPresenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activityGate_data()
    {
        QTest::addColumn<QStringList>(
            "steps"); // before the last snapshot: "click", "lock", "unlock", "day", "handle"
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("lastLine");

        const QString skip = QStringLiteral("D Skipping presence check because screen is locked or no mouse "
                                            "click today - last mouse click: ");
        QTest::newRow("no click since start")
            << split("") << false << skip + QStringLiteral("0001-01-01T00:00:00Z screen locked: false");
        QTest::newRow("locked after a passed check")
            << split("click handle lock") << false
            << skip + QStringLiteral("2024-05-01T12:00:00Z screen locked: true");
        QTest::newRow("last click yesterday") << split(
            "click day") << false << skip + QStringLiteral("2024-05-01T12:00:00Z screen locked: false");
        QTest::newRow("unlocked, clicked today")
            << split("lock unlock click") << true
            << QStringLiteral("D No matching fingerprint found and no serials to send");
    }

    void activityGate()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, passes);
        QFETCH(QString, lastLine);

        test::AgentFixture f;
        f.start();
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("click"))
                f.click();
            else if (step == QLatin1String("lock"))
                f.lockSource->lock();
            else if (step == QLatin1String("unlock"))
                f.lockSource->unlock();
            else if (step == QLatin1String("day"))
                f.clock->advance(24h);
            else if (step == QLatin1String("handle"))
                f.handle(test::AgentFixture::snapshot());
        }
        f.clearRecords();
        const NetworkContext snapshot = test::AgentFixture::snapshot({ QStringLiteral("10.0.0.5") });
        f.handle(snapshot);

        QVERIFY(f.agent->context());
        QCOMPARE(f.agent->context()->internalAddresses, snapshot.internalAddresses);
        QCOMPARE(f.agent->lastPresenceCheck(), passes ? std::optional(f.clock->now()) : std::nullopt);
        const QStringList lines = f.lines();
        QCOMPARE(lines.first(), QStringLiteral("D Received new network context"));
        QCOMPARE(lines.last(), lastLine);
        if (passes) {
            const QString checking
                = QStringLiteral("Checking presence - last mouse click: 2024-05-01T12:00:00Z isDateInToday: "
                                 "true screen locked: false");
            QVERIFY(lines.contains(u"D "_s + checking));
            QVERIFY(f.log.messages(QStringLiteral("Agent"), QtDebugMsg).contains(checking));
        }
        QCOMPARE(f.presenceReports().size(), 0);
    }

    // The day is the user's: 22:01 UTC is already 2 May at UTC+2.
    void aClickCountsUntilLocalMidnight()
    {
        test::AgentFixture f;
        f.start();
        f.clock->advance(std::chrono::milliseconds(f.clock->now().msecsTo(f.localToday(23, 59))));
        f.click();
        f.handle(test::AgentFixture::snapshot());
        QVERIFY(f.agent->lastPresenceCheck());

        f.clock->advance(2min);
        f.clearRecords();
        f.handle(test::AgentFixture::snapshot());
        QVERIFY(!f.agent->lastPresenceCheck());
        f.agent->timeOfDayCheck();
        QCOMPARE(f.lines().last(), QStringLiteral("D No mouse click today"));
        QCOMPARE(f.snapshotRequests(), 0);

        f.click();
        f.handle(test::AgentFixture::snapshot());
        QCOMPARE(f.agent->lastPresenceCheck(), std::optional(f.clock->now()));
    }

    void waitingSerialsGoOutWithoutAFile()
    {
        test::AgentFixture f;
        f.start();
        f.click();
        f.agent->takePeripherals(displays({ QStringLiteral("S1"), QStringLiteral("S2") }));
        f.clearRecords();
        f.handle(test::AgentFixture::snapshot());

        const QList<AgentPresenceRequest> reports = f.presenceReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().fingerprintId, std::nullopt);
        QCOMPARE(reports.first().locationPoint, std::nullopt);
        QCOMPARE(reports.first().fingerprintVersion, 0);
        QCOMPARE(reports.first().serialNumbers, std::optional(QStringList { u"S1"_s, u"S2"_s }));
        QCOMPARE(reports.first().timestamp, f.clock->now());
        QCOMPARE(f.platform.calls(QStringLiteral("/presence")).first().path,
            QStringLiteral("/api/agent-1/presence"));
        QCOMPARE(f.agent->unreportedPeripherals(), QList<PeripheralInfo>());
        QCOMPARE(f.agent->lastPresenceSend(), std::optional(f.clock->now()));
        QVERIFY(f.lines().contains(
            u"D Sending presence with fingerprint nil version 0 serials [\"S1\", \"S2\"]"_s));
        QCOMPARE(f.lines().last(), QStringLiteral("D Presence sent successfully"));
        QCOMPARE(f.recordingReporter.captures().size(), 0);
    }

    void incompleteConfiguration_data()
    {
        QTest::addColumn<QString>("missing"); // a settings key, "key=value", or "secret"
        QTest::addColumn<QString>("items"); // ENDPOINT stands for the double's endpoint

        QTest::newRow("no secret") << u"secret"_s
                                   << u"- ENDPOINT or <set> projectID <set> instanceID <set>"_s;
        QTest::newRow("no endpoint") << u"agentEndpoint"_s
                                     << u"<set> - or <set> projectID <set> instanceID <set>"_s;
        QTest::newRow("endpoint is no URL")
            << u"agentEndpoint=not a url"_s << u"<set> - or <set> projectID <set> instanceID <set>"_s;
        QTest::newRow("no projectID")
            << u"projectID"_s << u"<set> ENDPOINT or <set> projectID - instanceID <set>"_s;
        QTest::newRow("no instanceID")
            << u"instanceID"_s << u"<set> ENDPOINT or <set> projectID <set> instanceID -"_s;
    }

    // Nothing is sent; the serials that report carried are given up, as after a report.
    void incompleteConfiguration()
    {
        QFETCH(QString, missing);
        QFETCH(QString, items);

        test::AgentFixture f;
        f.start();
        if (missing == QLatin1String("secret")) {
            f.keychain->secret.reset();
        } else {
            const bool managed = missing.startsWith(u"agentEndpoint");
            QJsonObject object = managed ? QJsonObject() : f.environment.readDefaults();
            if (managed) {
                object = { { u"registrationKey"_s, u"registration-key-1"_s }, { u"debugEnabled"_s, true } };
                if (missing.contains(u'='))
                    object.insert(missing.section(u'=', 0, 0), missing.section(u'=', 1));
                f.environment.writeManaged(object);
            } else {
                object.remove(missing);
                f.environment.writeDefaults(object);
            }
        }
        f.click();
        f.agent->takePeripherals(displays({ QStringLiteral("S1") }));
        f.clearRecords();
        f.handle(test::AgentFixture::snapshot());

        items.replace(u"ENDPOINT"_s, f.platform.endpoint().toString());
        QCOMPARE(f.recordingReporter.messages(),
            QStringList {
                u"Unable to send presence - Missing secret,or endpoint or registration key "_s + items });
        QCOMPARE(f.log.messages(QStringLiteral("Agent"), QtCriticalMsg),
            QStringList { u"Sending presence, missing secret or endpoint or registration key - "_s + items });
        QCOMPARE(f.platform.calls().size(), 0);
        QCOMPARE(f.agent->unreportedPeripherals(), QList<PeripheralInfo>());
        QCOMPARE(f.agent->lastPresenceSend(), std::nullopt);
    }

    void failedReport_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("errorType");
        QTest::addColumn<QString>("description");

        QTest::newRow("platform answers 500") << u"500"_s << u"OndrelClientError"_s
                                              << u"httpError(status 500 from ENDPOINT/agent-1/presence)"_s;
        QTest::newRow("keychain unavailable")
            << u"keychain"_s << u"KeychainUnavailableError"_s << u"The keychain is unavailable: locked"_s;
    }

    // A report that did not go out counts as not sent: the serials stay, the match and the
    // check are forgotten, and the next time-of-day check brings the report round again.
    void failedReport()
    {
        QFETCH(QString, fault);
        QFETCH(QString, errorType);
        QFETCH(QString, description);

        test::AgentFixture f;
        f.start();
        description.replace(u"ENDPOINT"_s, f.platform.endpoint().toString());
        if (fault == QLatin1String("500"))
            f.platform.setAnswer(
                u"/presence"_s, { 500, QByteArrayLiteral("<html>oops</html>"), "text/html" });
        else
            f.keychain->unavailable = QStringLiteral("locked");
        f.click();
        f.agent->takePeripherals(displays({ QStringLiteral("S1") }));
        f.clearRecords();
        f.handle(test::AgentFixture::snapshot());

        QCOMPARE(f.recordingReporter.messages(), QStringList { u"Error sending presence"_s });
        QCOMPARE(f.recordingReporter.errors(), QList<ReportedError>({ { errorType, description } }));
        QCOMPARE(f.lines().last(), u"E Error sending presence "_s + description);
        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()), QStringList { u"S1"_s });
        QCOMPARE(f.agent->fingerprint(), std::nullopt);
        QCOMPARE(f.agent->lastPresenceCheck(), std::nullopt);
        QCOMPARE(f.agent->lastPresenceSend(), std::nullopt);
        QCOMPARE(f.presenceReports().size(), fault == QLatin1String("500") ? 1 : 0);

        f.platform.setAnswer(u"/presence"_s, { 200, QByteArrayLiteral("{}") });
        f.keychain->unavailable.reset();
        f.agent->timeOfDayCheck();
        QCOMPARE(f.snapshotRequests(), 1);
        f.handle(test::AgentFixture::snapshot());
        QCOMPARE(f.presenceReports().last().serialNumbers, std::optional(QStringList { u"S1"_s }));
        QCOMPARE(f.agent->unreportedPeripherals(), QList<PeripheralInfo>());
    }

    // Serials seen while a report is on its way wait for the next one.
    // Calls do not queue behind one another: a report made while the check-in is stuck on a
    // header that never ends goes out at once.
    void reportGoesOutWhileTheCheckinIsStuck()
    {
        test::AgentFixture f;
        f.start();
        test::PlatformDouble::Answer endless;
        endless.endlessHeader = true;
        f.platform.setAnswer(u"/check-in"_s, endless);
        f.clearRecords();
        const std::optional<QDateTime> lastCheckin = f.agent->lastCheckin();
        f.agent->checkin();
        QTRY_COMPARE_WITH_TIMEOUT(f.platform.calls(u"/check-in"_s).size(), 1, test::kStateWaitMs);

        f.click();
        f.agent->takePeripherals(displays({ QStringLiteral("S1") }));
        f.handle(test::AgentFixture::snapshot());
        QCOMPARE(f.presenceReports().size(), 1);
        QVERIFY(f.agent->isCheckinRunning());

        f.platform.endEndlessHeaders();
        QTRY_VERIFY_WITH_TIMEOUT(!f.agent->isCheckinRunning(), test::kStateWaitMs);
        QCOMPARE(f.agent->lastCheckin(), lastCheckin);
    }

    void serialsArrivingDuringAReportStayWaiting()
    {
        test::AgentFixture f;
        f.start();
        f.click();
        f.agent->takePeripherals(displays({ QStringLiteral("S1") }));
        f.keychain->hold = Wakeup();
        const int lookups = f.keychain->lookups;
        QCoro::Task<> handling = f.agent->handleContext(test::AgentFixture::snapshot());
        QCOMPARE(f.keychain->lookups, lookups + 1);

        // The event loop is free meanwhile.
        f.agent->takePeripherals(displays({ QStringLiteral("S1"), QStringLiteral("S2") }));
        f.agent->timeOfDayCheck();
        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()), (QStringList { u"S1"_s, u"S2"_s }));

        f.keychain->release();
        QVERIFY(test::awaitTask(std::move(handling))->finished);
        QCOMPARE(f.presenceReports().size(), 1);
        QCOMPARE(f.presenceReports().first().serialNumbers, std::optional(QStringList { u"S1"_s }));
        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()), QStringList { u"S2"_s });
    }

    void timeOfDayCheck_data()
    {
        QTest::addColumn<QStringList>("steps"); // "click", "handle", "serial", "lock"
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("asksForSnapshot");

        QTest::newRow("checked today, nothing waiting")
            << split("click handle") << u"D Already checked presence today"_s << false;
        QTest::newRow("checked today, serials waiting") << split("click handle serial") << QString() << true;
        QTest::newRow("no passed check, clicked today") << split("click") << QString() << true;
        QTest::newRow("locked") << split("click lock") << u"D Screen is locked"_s << false;
        QTest::newRow("serials waiting but locked")
            << split("click serial lock") << u"D Screen is locked"_s << false;
        QTest::newRow("no click since start") << split("serial") << u"D No mouse click today"_s << false;
    }

    void timeOfDayCheck()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, lastLine);
        QFETCH(bool, asksForSnapshot);

        test::AgentFixture f;
        f.start();
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("click"))
                f.click();
            else if (step == QLatin1String("handle"))
                f.handle(test::AgentFixture::snapshot());
            else if (step == QLatin1String("serial"))
                f.agent->takePeripherals(displays({ QStringLiteral("S1") }));
            else if (step == QLatin1String("lock"))
                f.lockSource->lock();
        }
        f.clearRecords();
        const QSignalSpy fingerprintWrites(f.agent.get(), &Agent::fingerprintChanged);
        f.agent->timeOfDayCheck();

        const QStringList lines = f.lines();
        QVERIFY(lines.first().startsWith(u"D Time of day check - last presence check: "_s));
        if (!lastLine.isEmpty())
            QCOMPARE(lines.last(), lastLine);
        else
            QCOMPARE(lines.size(), 1);
        QCOMPARE(f.snapshotRequests(), asksForSnapshot ? 1 : 0);
        QCOMPARE(fingerprintWrites.size(), asksForSnapshot ? 1 : 0);
    }

    void timeOfDayLine()
    {
        test::AgentFixture f;
        f.start();
        f.click();
        f.handle(test::AgentFixture::snapshot());
        f.clock->advance(90s);
        f.lockSource->lock();
        f.agent->takePeripherals(displays({ QStringLiteral("S1"), QStringLiteral("S2") }));
        f.clearRecords();
        f.agent->timeOfDayCheck();
        QCOMPARE(f.lines().first(),
            QStringLiteral(
                "D Time of day check - last presence check: 2024-05-01T12:00:00Z last mouse move: "
                "2024-05-01T12:00:00Z - Is Today: true screen locked: true unreported serials: 2"));
    }

    void timeOfDayRescanFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("serialMonitoring");
        QTest::newRow("serial monitoring on") << true;
        QTest::newRow("serial monitoring off") << false;
    }

    // With the setting on, the known displays are forgotten, so every serial found is new again.
    void timeOfDayRescanFollowsTheSetting()
    {
        QFETCH(bool, serialMonitoring);

        test::AgentFixtureOptions options;
        options.serialMonitoring = true;
        options.scanOutput = test::displayLine(QStringLiteral("Office Screen"), QStringLiteral("D1"));
        test::AgentFixture f(options);
        f.platform.setAnswer(
            u"/check-in"_s, { 200, QByteArrayLiteral(R"({"enableDebug":false,"reportSerials":true})") });
        f.start();
        QCOMPARE(serialNumbersOf(f.agent->peripherals()), QStringList { u"D1"_s });
        f.click();
        f.handle(test::AgentFixture::snapshot()); // reports D1
        QCOMPARE(f.agent->unreportedPeripherals(), QList<PeripheralInfo>());
        f.clock->advance(24h);
        f.click();
        if (!serialMonitoring) {
            QJsonObject defaults = f.environment.readDefaults();
            defaults.insert(u"serialMonitoring"_s, false);
            f.environment.writeDefaults(defaults);
        }
        const int scans = f.scanner->scanCount;
        f.clearRecords();

        f.agent->timeOfDayCheck();
        test::drainEvents();

        QCOMPARE(f.scanner->scanCount, scans + (serialMonitoring ? 1 : 0));
        QCOMPARE(serialNumbersOf(f.agent->peripherals()), QStringList { u"D1"_s });
        QCOMPARE(serialNumbersOf(f.agent->unreportedPeripherals()),
            serialMonitoring ? QStringList { u"D1"_s } : QStringList());
        QCOMPARE(f.snapshotRequests(), serialMonitoring ? 2 : 1);
    }
};

ONDREL_TEST(AgentPresenceTest)
#include "tst_AgentPresence.moc"
