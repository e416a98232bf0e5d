// SPDX-License-Identifier: MIT
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "platform/AgentCheckinRequest.h"
#include "support/AwaitTask.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Only lines that begin with "E " count, which are the fixture's error-level lines, not lines that
// merely contain "E " somewhere.
QStringList errorLines(const test::AgentFixture &f)
{
    return f.lines().filter(QRegularExpression(u"^E "_s));
}

// The platform's JSON error body; its statusCode may differ from the HTTP status, which lets rows
// show which one decides.
QByteArray serverError(qint64 statusCode)
{
    return QJsonDocument(QJsonObject { { u"statusCode"_s, statusCode }, { u"message"_s, u"refused"_s } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

class AgentCheckinTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fingerprint task finds no secret and registers; the check-in task joins that
    // registration instead of running a second one, then checks in with the new secret.
    void firstStartRegistersOnce()
    {
        // Unregistered and with no stored fingerprint URL, so the first check-in must ask for a
        // new URL (requestNewUrl below).
        test::AgentFixtureOptions options;
        options.registered = false;
        options.storedFingerprintUrl = false;
        test::AgentFixture f(options);
        f.start();

        // A single registration shows that the check-in task joined the fingerprint task's
        // registration rather than starting a second one.
        QCOMPARE(f.platform.calls(u"/registration"_s).size(), 1);
        QCOMPARE(f.platform.calls(u"/complete-registration"_s).size(), 1);
        // The double records in problems whatever it finds wrong with a call; every call here must
        // have none.
        for (const test::PlatformDouble::Call &call : f.platform.calls())
            QCOMPARE(call.problems, QStringList());
        QCOMPARE(f.keychain->secret, std::optional(f.platform.secret()));
        const QJsonObject defaults = f.environment.readDefaults();
        QCOMPARE(defaults.value(u"isRegistered"_s), QJsonValue(true));
        QCOMPARE(defaults.value(u"projectID"_s), QJsonValue(f.platform.projectId()));
        QCOMPARE(defaults.value(u"instanceID"_s), QJsonValue(f.platform.instanceId()));
        QCOMPARE(f.agent->lastCheckin(), std::optional(f.clock->now()));

        const QString endpoint = f.platform.endpoint().toString();
        // The missing-secret round is both reported and logged at critical level; the registration
        // key appears as "<set>", never as its value.
        QCOMPARE(f.recordingReporter.messages(),
            QStringList { u"Unable to check in - Missing secret,or endpoint or registration key - "_s
                + endpoint + u" or <set>"_s });
        QCOMPARE(f.log.messages(u"Agent"_s, QtCriticalMsg),
            QStringList { u"Sending checkin, missing secret or endpoint or registration key - -"_s + endpoint
                + u" or <set>"_s });

        const QList<test::PlatformDouble::Call> checkins = f.platform.calls(u"/check-in"_s);
        QVERIFY(!checkins.isEmpty());
        // No file is loaded yet, so the first check-in carries version 0.
        const AgentCheckinRequest request = AgentCheckinRequest::fromJsonBytes(checkins.first().body);
        QCOMPARE(request.fingerprintVersion, 0);
        QCOMPARE(request.requestNewUrl, true);
        QCOMPARE(request.currentLocalUsername, std::optional(f.agent->userState().userName()));
    }

    void reRegistrationByStatusCode_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("registers");
        QTest::addColumn<QString>("failure"); // the check-in error line, empty when the check-in counts

        // Rows whose body code is 401, 403, 404 or 412 register again and count the check-in.
        QTest::newRow("401") << 401 << serverError(401) << true << QString();
        QTest::newRow("403") << 403 << serverError(403) << true << QString();
        QTest::newRow("404") << 404 << serverError(404) << true << QString();
        QTest::newRow("412") << 412 << serverError(412) << true << QString();
        // The body's 412 decides even though the HTTP status is 409.
        QTest::newRow("412 behind HTTP 409") << 409 << serverError(412) << true << QString();
        // HTTP 401 with a body code of 400 does not register: only the body's code is looked at.
        QTest::newRow("400 behind HTTP 401")
            << 401 << serverError(400) << false << u"serverError(statusCode: 400, message: \"refused\")"_s;
        QTest::newRow("500") << 500 << serverError(500) << false
                             << u"serverError(statusCode: 500, message: \"refused\")"_s;
        // A body that is not the platform's JSON is an httpError naming the URL; ENDPOINT is
        // replaced before comparing.
        QTest::newRow("500 with HTML") << 500 << QByteArrayLiteral("<html>down</html>") << false
                                       << u"httpError(status 500 from ENDPOINT/agent-1/check-in)"_s;
    }

    // Only the platform's own four codes (from the body) mean "register again"; any other
    // refusal is a failed check-in.
    void reRegistrationByStatusCode()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, registers);
        QFETCH(QString, failure);

        test::AgentFixture f;
        f.platform.setAnswer(u"/check-in"_s, { httpStatus, body });
        f.start();

        // Each row sends one check-in during start, whether or not it registers again.
        QCOMPARE(f.platform.calls(u"/check-in"_s).size(), 1);
        QCOMPARE(f.platform.calls(u"/registration"_s).size(), registers ? 1 : 0);
        QCOMPARE(f.environment.readDefaults().value(u"isRegistered"_s), QJsonValue(true));
        // A failed check-in leaves lastCheckin unset; a counted one sets it to the fixture clock's
        // time.
        QCOMPARE(f.agent->lastCheckin(), failure.isEmpty() ? std::optional(f.clock->now()) : std::nullopt);
        if (!failure.isEmpty()) {
            failure.replace(u"ENDPOINT"_s, f.platform.endpoint().toString());
            QCOMPARE(errorLines(f), QStringList { u"E Error during check in "_s + failure });
            QCOMPARE(f.log.messages(u"Agent"_s, QtCriticalMsg),
                QStringList { u"Error during check in "_s + failure });
        }
        // Neither a refusal nor a re-registration is captured by the crash reporter.
        QCOMPARE(f.recordingReporter.captures().size(), 0);
    }

    void registrationFails_data()
    {
        QTest::addColumn<QString>("setting"); // "key" removed or "key=value" in the managed settings
        QTest::addColumn<QString>("missingMessage"); // empty: the configuration is complete
        QTest::addColumn<bool>("unusableKey"); // the key is there but cannot go into a header

        // A removed endpoint and one that is not a URL give the same message, with "-" for the
        // endpoint.
        QTest::newRow("no endpoint") << u"agentEndpoint"_s
                                     << u"Missing endpoint (-) or registration key (<set>)"_s << false;
        QTest::newRow("endpoint is no URL")
            << u"agentEndpoint=not a url"_s << u"Missing endpoint (-) or registration key (<set>)"_s << false;
        QTest::newRow("no registration key")
            << u"registrationKey"_s << u"Missing endpoint (ENDPOINT) or registration key (-)"_s << false;
        // A key with a line feed or an extra header line is treated as missing, and one extra
        // critical line says so (see the end of this test).
        QTest::newRow("registration key ending in a line feed")
            << u"registrationKey=registration-key-1\n"_s
            << u"Missing endpoint (ENDPOINT) or registration key (-)"_s << true;
        QTest::newRow("registration key with a header of its own")
            << u"registrationKey=registration-key-1\r\nx-injected: yes"_s
            << u"Missing endpoint (ENDPOINT) or registration key (-)"_s << true;
        // An empty setting leaves the configuration complete; only the 500 answer to /registration
        // fails it.
        QTest::newRow("platform refuses") << QString() << QString() << false;
    }

    void registrationFails()
    {
        QFETCH(QString, setting);
        QFETCH(QString, missingMessage);
        QFETCH(bool, unusableKey);

        test::AgentFixtureOptions options;
        options.registered = false;
        test::AgentFixture f(options);
        const QString endpoint = f.platform.endpoint().toString();
        QJsonObject managed { { u"agentEndpoint"_s, endpoint },
            { u"registrationKey"_s, u"registration-key-1"_s }, { u"debugEnabled"_s, true } };
        // "key=value" splits at the first '=' and keeps everything after it, so "agentEndpoint=not
        // a url" sets agentEndpoint to "not a url".
        if (setting.contains(u'='))
            managed.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        else if (!setting.isEmpty())
            managed.remove(setting);
        f.environment.writeManaged(managed);
        // Only the "platform refuses" row reaches /registration; the other rows stop before any
        // call.
        f.platform.setAnswer(u"/registration"_s, { 500, serverError(500) });
        f.start();

        QStringList messages;
        if (!missingMessage.isEmpty())
            messages << missingMessage.replace(u"ENDPOINT"_s, endpoint);
        messages << u"Failed to register agent"_s;
        QCOMPARE(f.recordingReporter.messages(), messages);
        QCOMPARE(f.recordingReporter.errors().size(), 1);
        // A missing configuration is an AgentRegistrationError; a refusal from the platform is an
        // OndrelClientError.
        QCOMPARE(f.recordingReporter.errors().first().type,
            missingMessage.isEmpty() ? u"OndrelClientError"_s : u"AgentRegistrationError"_s);
        QVERIFY(f.log.messages(u"Agent"_s, QtCriticalMsg).last().startsWith(u"Failed to register - "_s));
        QCOMPARE(f.platform.calls(u"/registration"_s).size(), missingMessage.isEmpty() ? 1 : 0);
        QCOMPARE(f.platform.calls(u"/check-in"_s).size(), 0);
        // A failed registration does not even write isRegistered as false.
        QVERIFY(!f.environment.readDefaults().contains(u"isRegistered"_s));
        QCOMPARE(f.agent->lastCheckin(), std::nullopt);
        // The key's value must not leak into any capture, log message or output line in any row.
        for (const test::RecordingCrashReporter::Capture &capture : f.recordingReporter.captures())
            QVERIFY(!capture.message.value_or(QString()).contains(u"registration-key-1"_s));
        for (const QString &line : f.log.messages() + f.lines())
            QVERIFY2(!line.contains(u"registration-key-1"_s), qPrintable(line));
        const QStringList keyLines = f.log.messages(u"Agent"_s, QtCriticalMsg).filter(u"registrationKey"_s);
        QCOMPARE(keyLines,
            unusableKey
                ? QStringList { u"The setting \"registrationKey\" holds a control character and is not used"_s }
                : QStringList());
    }

    // A locked keyring is not a missing secret: no registration, the agent stays registered.
    void unavailableKeychainFailsTheRound()
    {
        // The default fixture is registered; the keychain reports itself unavailable with the
        // reason "locked".
        test::AgentFixture f;
        f.keychain->unavailable = u"locked"_s;
        f.start();

        // Neither a registration nor a check-in is sent: the round fails before any network call.
        QCOMPARE(f.platform.calls(u"/registration"_s).size(), 0);
        QCOMPARE(f.platform.calls(u"/check-in"_s).size(), 0);
        QCOMPARE(f.environment.readDefaults().value(u"isRegistered"_s), QJsonValue(true));
        QCOMPARE(f.agent->lastCheckin(), std::nullopt);
        QCOMPARE(
            errorLines(f), QStringList { u"E Error during check in The keychain is unavailable: locked"_s });
        QCOMPARE(f.recordingReporter.messages(),
            QStringList { u"Unable to check in - The keychain is unavailable: locked"_s });
    }

    // The registration stands, but the secret could not be kept: said at error level.
    void secretThatCannotBeStored()
    {
        // Registration succeeds, but every keychain write fails.
        test::AgentFixtureOptions options;
        options.registered = false;
        test::AgentFixture f(options);
        f.keychain->failWrites = true;
        f.start();

        QVERIFY(f.log.messages(u"Agent"_s, QtCriticalMsg)
                    .contains(u"Failed to store the agent secret in the keychain"_s));
        const QJsonObject defaults = f.environment.readDefaults();
        QCOMPARE(defaults.value(u"isRegistered"_s), QJsonValue(true));
        QCOMPARE(defaults.value(u"projectID"_s), QJsonValue(f.platform.projectId()));
        // The registration is still recorded in the defaults, yet no secret is kept.
        QCOMPARE(f.keychain->secret, std::nullopt);
    }

    void answerIsApplied_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // URL stands for the double's file URL with "?v=2"
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("serials");
        QTest::addColumn<bool>("newUrl");

        // A 204 with no body turns debug and serials off and keeps the stored URL and expiry
        // (2000000000 below).
        QTest::newRow("no body") << 204 << QByteArray() << false << false << false;
        QTest::newRow("debug and serials on")
            << 200 << QByteArrayLiteral(R"({"enableDebug":true,"reportSerials":true})") << true << true
            << false;
        // A new URL is taken only together with urlExpiresAt; "URL without expiry" keeps the
        // stored URL and expiry.
        QTest::newRow("URL with expiry")
            << 200
            << QByteArrayLiteral(
                   R"({"enableDebug":false,"fingerprintFileUrl":"URL","urlExpiresAt":900000000})")
            << false << false << true;
        QTest::newRow("URL without expiry")
            << 200 << QByteArrayLiteral(R"({"enableDebug":false,"fingerprintFileUrl":"URL"})") << false
            << false << false;
    }

    void answerIsApplied()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, debug);
        QFETCH(bool, serials);
        QFETCH(bool, newUrl);

        test::AgentFixtureOptions options;
        // One display in the scan output, so scanCount shows whether reportSerials started a scan.
        options.scanOutput = test::displayLine(u"Office"_s, u"D1"_s);
        test::AgentFixture f(options);
        const QString storedUrl = f.platform.fingerprintFileUrl().toString();
        const QString url = storedUrl + u"?v=2"_s;
        // The answer's URL is the stored one plus "?v=2", so taking it is visible in the defaults.
        answer.replace("URL", url.toUtf8());
        f.platform.setAnswer(u"/check-in"_s, { status, answer });
        f.start();

        const QJsonObject defaults = f.environment.readDefaults();
        QCOMPARE(defaults.value(u"debugEnabled"_s), QJsonValue(debug));
        QCOMPARE(defaults.value(u"serialMonitoring"_s), QJsonValue(serials));
        QCOMPARE(f.scanner->scanCount, serials ? 1 : 0);
        QCOMPARE(defaults.value(u"fingerprintURL"_s), QJsonValue(newUrl ? url : storedUrl));
        QCOMPARE(defaults.value(u"fingerprintExpiry"_s).toInteger(), newUrl ? 900000000 : 2000000000);
        // The debug line about a new URL appears only when the URL is taken.
        QCOMPARE(f.lines().contains(u"D New fingerprint URL "_s + url), newUrl);
        QCOMPARE(f.agent->lastCheckin(), std::optional(f.clock->now()));
    }

    void answerThatDoesNotDecode()
    {
        test::AgentFixture f;
        // reportSerials as a string instead of a boolean fails the decode: the check-in does not
        // count, and there is exactly one error line.
        f.platform.setAnswer(
            u"/check-in"_s, { 200, QByteArrayLiteral(R"({"enableDebug":false,"reportSerials":"yes"})") });
        f.start();
        QCOMPARE(f.agent->lastCheckin(), std::nullopt);
        QCOMPARE(errorLines(f).size(), 1);
        QVERIFY(errorLines(f).first().startsWith(u"E Error during check in "_s));
    }

    // A check-in called while the same one is on its way takes that one's answer: sent again
    // it would go out byte for byte the same. One that differs goes out once the first is
    // answered, made from what that answer left.
    void checkinsCalledTogether_data()
    {
        QTest::addColumn<bool>("sameCheckin");
        QTest::newRow("the same check-in") << true;
        QTest::newRow("one that asks for a new URL") << false;
    }
    void checkinsCalledTogether()
    {
        QFETCH(bool, sameCheckin);
        test::AgentFixtureOptions options;
        // A file is loaded: an answer without a URL then starts no fingerprint check.
        options.fingerprintFile = test::fingerprintFileJson(1, { { u"hq"_s, u"10.1.0.0/16"_s } });
        test::AgentFixture f(options);
        f.start();
        QVERIFY(f.agent->fingerprintFile());
        // Startup calls and lines are cleared, so the counts below cover only the two check-ins.
        f.clearRecords();

        // Held answers keep the first check-in in flight; the guard releases them if a QTest macro
        // returns early.
        f.platform.holdAnswers(u"/check-in"_s);
        const auto release = qScopeGuard([&f] { f.platform.releaseHeldAnswers(); });
        // A 0 ms wait starts the task and returns at once, without waiting for its result.
        const auto first = test::awaitTask(f.agent->checkinCall(), 0ms);
        // Waiting until the first request reaches the double makes sure the second call happens
        // while the first is on its way.
        QTRY_COMPARE_WITH_TIMEOUT(f.platform.calls(u"/check-in"_s).size(), 1, test::kStateWaitMs);
        if (!sameCheckin)
            QVERIFY(f.settings.remove(SettingsKey::FingerprintUrl));
        const auto second = test::awaitTask(f.agent->checkinCall(), 0ms);
        // One active transfer: the second call is joined or kept waiting, not sent alongside the
        // first.
        QCOMPARE(f.session.activeTransfers(), 1);
        QVERIFY(!first->finished && !second->finished);

        f.platform.releaseHeldAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished, test::kStateWaitMs);
        QVERIFY(!first->error && !second->error);
        const QList<test::PlatformDouble::Call> checkins = f.platform.calls(u"/check-in"_s);
        // The same check-in gives one request; a differing one gives a second, sent after the
        // first is answered.
        QCOMPARE(checkins.size(), sameCheckin ? 1 : 2);
        for (const test::PlatformDouble::Call &call : checkins)
            QCOMPARE(call.problems, QStringList());
        QCOMPARE(AgentCheckinRequest::fromJsonBytes(checkins.last().body).requestNewUrl, !sameCheckin);
        QCOMPARE(errorLines(f), QStringList());
    }

    void oneCheckinAtATime()
    {
        test::AgentFixture f;
        f.start();
        f.platform.clearCalls();
        // The keychain read waits until release(), which keeps the first check-in running.
        f.keychain->hold = Wakeup();
        f.agent->checkin();
        QVERIFY(f.agent->isCheckinRunning());
        // Called while a check-in runs, this adds no request of its own: only one /check-in is
        // seen after settle().
        f.agent->checkin();
        f.keychain->release();
        f.settle();
        QCOMPARE(f.platform.calls(u"/check-in"_s).size(), 1);
    }
};

ONDREL_TEST(AgentCheckinTest)
#include "tst_AgentCheckin.moc"
