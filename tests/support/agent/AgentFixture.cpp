// SPDX-License-Identifier: MIT
#include "support/StateWait.h"
#include "support/agent/AgentFixture.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "support/AgentLogFixture.h"
#include "presence/probes/LiveConditionProbes.h"
#include "support/AwaitTask.h"

namespace ondrel::test {

namespace {

// User defaults come from the file at defaultsPath(), and the managed configuration is read from
// systemConfigDir().
Settings settingsIn(const TempEnvironment &environment)
{
    return Settings(
        UserDefaults(environment.defaultsPath()), ManagedConfiguration({ environment.systemConfigDir() }));
}

} // namespace

// Depends on the member order in the header: environment is declared before settings, so its
// temporary tree exists when settings is built.
AgentFixture::AgentFixture(AgentFixtureOptions options)
    : settings(settingsIn(environment))
{
    machineInfo->serialNumber = QStringLiteral("MACHINE-1");
    scanner->output = options.scanOutput;
    // The managed endpoint is the platform double's, so every request of the Agent goes to the
    // double on loopback.
    environment.writeManaged({
        { QStringLiteral("agentEndpoint"), platform.endpoint().toString() },
        { QStringLiteral("registrationKey"), QStringLiteral("registration-key-1") },
        { QStringLiteral("debugEnabled"), true },
    });
    QJsonObject defaults {
        { QStringLiteral("agentID"), QStringLiteral("agent-1") },
        { QStringLiteral("serialMonitoring"), options.serialMonitoring },
    };
    // The project and instance identifiers and the secret are taken from the platform double.
    if (options.registered) {
        defaults.insert(QStringLiteral("isRegistered"), true);
        defaults.insert(QStringLiteral("projectID"), platform.projectId());
        defaults.insert(QStringLiteral("instanceID"), platform.instanceId());
        keychain->secret = platform.secret();
    }
    if (options.storedFingerprintUrl) {
        defaults.insert(QStringLiteral("fingerprintURL"), platform.fingerprintFileUrl().toString());
        defaults.insert(QStringLiteral("fingerprintExpiry"), 2'000'000'000);
    }
    if (options.fingerprintFile)
        platform.setFingerprintFile(*options.fingerprintFile, QByteArrayLiteral("\"v1\""));
    // Written before the Agent is built, so the files are in place from its first read onwards.
    environment.writeDefaults(defaults);

    AgentDependencies dependencies;
    dependencies.settings = settings;
    dependencies.clock = clock;
    dependencies.timeZone = zone;
    dependencies.intervals = options.intervals;
    dependencies.networkMonitor = std::make_unique<NetworkMonitor>(
        std::make_unique<FakeNetworkSource>(networkState), options.networkDebounce);
    // Raw pointers are kept before ownership moves into the Agent's dependencies; they stay valid
    // only while agent lives.
    auto changes = std::make_unique<FakeDisplayChangeSource>();
    displayChanges = changes.get();
    dependencies.machineState = std::make_unique<MachineState>(std::make_unique<FakeMachineInfo>(machineInfo),
        std::make_unique<FakeDisplayScanner>(scanner), std::move(changes), settings, [](const QString &) {});
    auto lock = std::make_unique<FakeLockSource>();
    lockSource = lock.get();
    auto clicks = std::make_unique<FakeActivitySource>();
    activity = clicks.get();
    dependencies.lockMonitor = std::make_unique<LockMonitor>(std::move(lock), std::move(clicks), clock);
    dependencies.probes = std::make_unique<LiveConditionProbes>(session);
    // A given secretStore switches both lookup and storage to the real keychain; otherwise both go
    // through the shared fake keychain.
    dependencies.lookupSecret = options.secretStore ? AgentDependencies::keychainLookup(*options.secretStore)
                                                    : FakeKeychain::lookupIn(keychain);
    dependencies.storeSecret = options.secretStore ? AgentDependencies::keychainWriter(*options.secretStore)
                                                   : FakeKeychain::writerIn(keychain);
    dependencies.computerName
        = ComputerName(QDBusConnection::sessionBus(), QStringLiteral("org.ondrel.test.NoNameService"));
    dependencies.fingerprintDirectory = environment.dataHome() + QStringLiteral("/ondrel-agent");
    // A reporter from the options takes the place of recordingReporter, which then records
    // nothing.
    dependencies.crashReporter = options.reporter ? options.reporter : &recordingReporter;
    dependencies.session = &session;
    agent = std::make_unique<Agent>(std::move(dependencies));
}

// session is declared before agent, so it outlives the Agent and can still be waited on for
// transfers the Agent started.
AgentFixture::~AgentFixture()
{
    keychain->release();
    // Lets running check-in and fingerprint tasks finish before the Agent is destroyed under them.
    settle();
    agent.reset();
    // Log uploads still on the wire end, and the flushes the loggers cancelled wake up to end.
    QTRY_COMPARE_WITH_TIMEOUT(session.activeTransfers(), 0, test::kStateWaitMs);
    drainEvents();
}

void AgentFixture::start()
{
    // The Agent is started only after pending events have been handled.
    drainEvents(); // the activity watch starts from the event loop
    agent->start();
    settle();
}

void AgentFixture::settle()
{
    // Polls while processing events until both tasks are idle or kStateWaitMs passes; on timeout
    // the test fails and settle returns before drainEvents().
    QTRY_VERIFY_WITH_TIMEOUT(
        !agent->isCheckinRunning() && !agent->isFingerprintCheckRunning(), test::kStateWaitMs);
    drainEvents();
}

void AgentFixture::handle(const NetworkContext &snapshot)
{
    // awaitTask runs the task to its outcome; a failing QVERIFY returns from handle() and marks
    // the test failed.
    const auto outcome = awaitTask(agent->handleContext(snapshot));
    QVERIFY(outcome->finished);
    QVERIFY(!outcome->error);
}

NetworkContext AgentFixture::snapshot(const QStringList &ipv4)
{
    NetworkContext context;
    context.externalIPv4 = QStringLiteral("203.0.113.9");
    for (const QString &address : ipv4)
        context.internalAddresses.append({ AddressType::IPv4, QStringLiteral("eth0"), address });
    context.networkInterfaces.append(
        { QStringLiteral("eth0"), QStringLiteral("00:11:22:33:44:55"), NetworkInterfaceType::wired });
    return context;
}

QList<AgentPresenceRequest> AgentFixture::presenceReports() const
{
    QList<AgentPresenceRequest> reports;
    // qFail records a failure but the loop goes on, so the list still holds every body, including
    // ones with problems.
    for (const PlatformDouble::Call &call : platform.calls(QStringLiteral("/presence"))) {
        if (!call.problems.isEmpty())
            QTest::qFail(qPrintable(call.problems.join(u"; ")), __FILE__, __LINE__);
        reports.append(AgentPresenceRequest::fromJsonBytes(call.body));
    }
    return reports;
}

QStringList AgentFixture::lines() const
{
    return loggedLines(log);
}

int AgentFixture::snapshotRequests() const
{
    // Counts only info messages from the NetworkMonitor category with exactly this text.
    return int(log.messages(QStringLiteral("NetworkMonitor"), QtInfoMsg)
                   .count(QStringLiteral("Sending interface change because refresh called")));
}

void AgentFixture::clearRecords()
{
    log.clear();
    recordingReporter.clear();
    platform.clearCalls();
}

qint64 AgentFixture::referenceSeconds(qint64 offset) const
{
    // With the clock 100 s past 1 January 2001 00:00 UTC and an offset of 5, the result is 105.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.secsTo(clock->now()) + offset;
}

QDateTime AgentFixture::localToday(int hour, int minute) const
{
    // The date is taken in the pinned zone: with the clock at 23:30 UTC it is already 01:30 the
    // next day at UTC+2, so that next date is used.
    return QDateTime(clock->now().toTimeZone(zone).date(), QTime(hour, minute), zone);
}

QByteArray fingerprintFileJson(qint64 version, const QList<PlaceRange> &places)
{
    QJsonArray fingerprints;
    for (const PlaceRange &place : places) {
        // One internalIp condition with a single cidrRange argument, no nested rules and not
        // inverted, wrapped in a rule named "Network".
        const QJsonObject condition { { QStringLiteral("type"), QStringLiteral("internalIp") },
            { QStringLiteral("arguments"),
                QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("cidrRange") },
                    { QStringLiteral("value"), place.cidrRange } } } },
            { QStringLiteral("rules"), QJsonArray() }, { QStringLiteral("inverted"), false } };
        // The place's fingerprintId also makes up the fingerprint's name ("Place " plus the id)
        // and its locationId.
        fingerprints.append(QJsonObject {
            { QStringLiteral("fingerprintId"), place.fingerprintId },
            { QStringLiteral("name"), QStringLiteral("Place ") + place.fingerprintId },
            { QStringLiteral("locationPoint"),
                QJsonObject { { QStringLiteral("locationId"), place.fingerprintId } } },
            { QStringLiteral("rules"),
                QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("Network") },
                    { QStringLiteral("conditions"), QJsonArray { condition } } } } },
        });
    }
    // createdAt is fixed, and the output is compact JSON.
    return QJsonDocument(QJsonObject { { QStringLiteral("fingerprintVersion"), version },
                             { QStringLiteral("createdAt"), QStringLiteral("2024-05-01T12:00:00.250Z") },
                             { QStringLiteral("fingerprints"), fingerprints } })
        .toJson(QJsonDocument::Compact);
}

QByteArray displayLine(const QString &productName, const QString &serial)
{
    // The trailing newline lets several lines be joined into one scanOutput, one display per line.
    return QStringLiteral(
               R"("DisplayAttributes" = {"ProductAttributes"={"ProductName"="%1","AlphanumericSerialNumber"="%2"}})")
               .arg(productName, serial)
               .toUtf8()
        + '\n';
}

} // namespace ondrel::test
