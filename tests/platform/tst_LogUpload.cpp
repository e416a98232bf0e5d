// SPDX-License-Identifier: MIT
#include <QJsonArray>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "config/AgentIdentity.h"
#include "logging/AgentLogRequest.h"
#include "platform/AgentSecretStore.h"
#include "platform/LogUpload.h"
#include "support/AwaitTask.h"
#include "support/ManualClock.h"
#include "support/PlatformDouble.h"
#include "support/StateWait.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::PlatformDouble;

namespace {

// Agent ID written into the defaults; deliversTheBatch expects it as the middle segment of the
// request path "/api/<id>/log".
const QString agentId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Three records one second apart, mixing levels, with a non-ASCII character in the last message so
// the request body's text encoding is exercised.
QList<AgentLogMessage> threeRecords()
{
    // The time carries 789 ms, yet deliversTheBatch expects the second record as 12:34:57 with no
    // milliseconds, so the fraction does not survive the trip through the request body.
    const QDateTime t(QDate(2024, 5, 1), QTime(12, 34, 56, 789), QTimeZone::utc());
    return {
        { AgentLogLevel::error, QStringLiteral("first"), t },
        { AgentLogLevel::debug, QStringLiteral("second"), t.addSecs(1) },
        { AgentLogLevel::error, QStringLiteral("third \u00fc"), t.addSecs(2) },
    };
}

// Completes at once with the given lookup, so a fixed result can stand where an awaited keychain
// query is expected.
QCoro::Task<AgentSecretLookup> ready(AgentSecretLookup lookup)
{
    co_return lookup;
}

// Every call of the returned source yields a new task over the same captured lookup.
LogUpload::SecretSource fixedLookup(AgentSecretLookup lookup)
{
    return [lookup] { return ready(lookup); };
}

// Counts the hook's answers of true.
QCoro::Task<bool> counted(BufferedLogger::FlushHook hook, QList<AgentLogMessage> batch, int *delivered)
{
    // The batch is moved into the hook; only a true answer raises the counter, and the answer is
    // passed through unchanged.
    const bool ok = co_await hook(std::move(batch));
    if (ok)
        ++*delivered;
    co_return ok;
}

} // namespace

// Runs against the platform double; the secret comes from the real keyring under a test service.
class LogUploadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test: a fresh temporary environment, a platform double, defaults that point
    // at the double, and a secret stored under a service name of its own.
    void init()
    {
        m_environment = std::make_unique<test::TempEnvironment>();
        // The double's secret holds a non-ASCII character, so a lossy encoding of the secret would
        // show up as a refused request.
        m_platform = std::make_unique<PlatformDouble>(QStringLiteral("t\u00f6p-secret"));
        QVERIFY(m_platform->isListening());
        m_environment->writeDefaults(QJsonObject {
            { QStringLiteral("agentEndpoint"), m_platform->endpoint().toString() },
            { QStringLiteral("projectID"), m_platform->projectId() },
            { QStringLiteral("instanceID"), m_platform->instanceId() },
            { QStringLiteral("agentID"), agentId },
        });
        // A random UUID suffix gives each test its own keychain service, so no run sees a secret
        // left by an earlier one.
        m_store = AgentSecretStore(m_keychain,
            QStringLiteral("app.ondrel.ondrelagent.test.")
                + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Storing must succeed; every test after this relies on the secret being in the keychain.
        QCOMPARE(test::awaitValue(m_store.store(QStringLiteral("agentSecret"), m_platform->secret())),
            std::optional<bool>(true));
        m_printed.clear();
    }

    // Only the double and the environment are torn down; the keychain entry stays under its
    // per-test service name.
    void cleanup()
    {
        m_platform.reset();
        m_environment.reset();
    }

    void deliversTheBatch()
    {
        // upload() builds a new LogUpload for each call, so the store and defaults in place at
        // that moment are the ones used.
        const auto delivered = test::awaitValue(upload().uploadLogs(threeRecords()));
        QCOMPARE(delivered, std::optional<bool>(true));
        QCOMPARE(m_printed, QStringList());
        QCOMPARE(m_platform->calls().size(), 1);
        const PlatformDouble::Call call = m_platform->calls().first();
        // An empty problem list means the double accepted everything about the request;
        // wrongSecretIsRefused shows that a wrong secret is listed here.
        QCOMPARE(call.problems, QStringList());
        QCOMPARE(call.path, QStringLiteral("/api/") + agentId + QStringLiteral("/log"));
        // Both identifiers travel as query items, in this order, not in the body.
        QCOMPARE(call.queryItems,
            (QList<std::pair<QString, QString>> { { QStringLiteral("projectId"), m_platform->projectId() },
                { QStringLiteral("instanceId"), m_platform->instanceId() } }));
        const AgentLogRequest body = AgentLogRequest::fromJson(call.json());
        QCOMPARE(body.agentVersion, agentVersion());
        QCOMPARE(body.logMessages.size(), 3);
        QCOMPARE(body.logMessages.at(0).message, QStringLiteral("first"));
        QCOMPARE(body.logMessages.at(2).message, QStringLiteral("third \u00fc"));
        QCOMPARE(body.logMessages.at(1).timestamp,
            QDateTime(QDate(2024, 5, 1), QTime(12, 34, 57), QTimeZone::utc()));
    }

    void emptyAnswerIsDelivery()
    {
        // A 204 with no body still counts as delivery: nothing is printed and the result is true.
        m_platform->setAnswer(QStringLiteral("/log"), { 204, QByteArray() });
        QCOMPARE(test::awaitValue(upload().uploadLogs(threeRecords())), std::optional<bool>(true));
        QCOMPARE(m_printed, QStringList());
    }

    // One line on standard output, nothing through the logger, and never the secret.
    void refusedUploadPrintsOneLine()
    {
        // The refusal carries a platform error body, the shape the client reads as a server error.
        m_platform->setAnswer(
            QStringLiteral("/log"), { 401, QByteArray(R"({"statusCode":401,"message":"agent unknown"})") });
        QCOMPARE(test::awaitValue(upload().uploadLogs(threeRecords())), std::optional<bool>(false));
        QCOMPARE(m_printed.size(), 1);
        QVERIFY(!m_printed.first().isEmpty());
        QVERIFY(!m_printed.first().contains(m_platform->secret()));
    }

    void wrongSecretIsRefused()
    {
        // Overwrites the stored secret while the double still expects the original, so the request
        // goes out and is refused.
        QCOMPARE(test::awaitValue(m_store.store(QStringLiteral("agentSecret"), QStringLiteral("old-secret"))),
            std::optional<bool>(true));
        QCOMPARE(test::awaitValue(upload().uploadLogs(threeRecords())), std::optional<bool>(false));
        QCOMPARE(m_platform->calls().size(), 1);
        QVERIFY(!m_platform->calls().first().problems.isEmpty());
        QCOMPARE(m_printed.size(), 1);
        QVERIFY(!m_printed.first().contains(QStringLiteral("old-secret")));
    }

    // Steps stop at the first missing item: false, no request, no output.
    void missingCredentialSendsNothing_data()
    {
        // The data column holds a default key to remove, "key=value" to overwrite that key with a
        // bad value, or "secret" to make the keychain lookup find nothing.
        QTest::addColumn<QString>("missing");
        QTest::newRow("no secret in the keychain") << QStringLiteral("secret");
        QTest::newRow("no endpoint") << QStringLiteral("agentEndpoint");
        QTest::newRow("endpoint not a URL") << QStringLiteral("agentEndpoint=not a url");
        QTest::newRow("no projectID") << QStringLiteral("projectID");
        QTest::newRow("no instanceID") << QStringLiteral("instanceID");
    }

    void missingCredentialSendsNothing()
    {
        QFETCH(QString, missing);
        QJsonObject defaults = m_environment->readDefaults();
        // The ".empty" service never had a secret stored, so the lookup finds none while the
        // defaults stay complete.
        if (missing == QStringLiteral("secret"))
            m_store = AgentSecretStore(m_keychain, m_store.service() + QStringLiteral(".empty"));
        else if (missing.contains(u'='))
            defaults.insert(missing.section(u'=', 0, 0), missing.section(u'=', 1));
        else
            defaults.remove(missing);
        m_environment->writeDefaults(defaults);

        QCOMPARE(test::awaitValue(upload().uploadLogs(threeRecords())), std::optional<bool>(false));
        // Each missing item is caught before any request is built, so the double records no call.
        QCOMPARE(m_platform->calls().size(), 0);
        QCOMPARE(m_printed, QStringList());
    }

    // A keychain that cannot answer is not a missing secret: skip the round, say why, send nothing.
    void unavailableKeychainSkipsWithOneLine()
    {
        // Built with a lookup that reports the keychain as unavailable, which the upload handles
        // differently from a missing secret.
        LogUpload skipping(m_session, Settings(),
            fixedLookup(AgentSecretLookup::unavailable(QStringLiteral("locked"))),
            std::make_shared<test::ManualClock>(), printer());
        QCOMPARE(test::awaitValue(skipping.uploadLogs(threeRecords())), std::optional<bool>(false));
        QCOMPARE(m_platform->calls().size(), 0);
        QCOMPARE(m_printed.size(), 1);
        // The single printed line names the reason given by the lookup.
        QVERIFY(m_printed.first().contains(QStringLiteral("locked")));
    }

    void hookFlushesABufferedLogger()
    {
        int delivered = 0;
        const BufferedLogger::FlushHook hook = upload().hook();
        // The test expects two log calls to flush both records at once, with the manual clock
        // never advanced.
        BufferedLogger logger(
            2, 5.0,
            [hook, &delivered](
                QList<AgentLogMessage> batch) { return counted(hook, std::move(batch), &delivered); },
            std::make_shared<test::ManualClock>());
        logger.log(QStringLiteral("one"), AgentLogLevel::error);
        logger.log(QStringLiteral("two"), AgentLogLevel::debug);
        // Until the hook has answered, the upload is still on the wire.
        QTRY_COMPARE_WITH_TIMEOUT(delivered, 1, test::kStateWaitMs);
        // After the hook answers true, the logger's buffer is empty.
        QCOMPARE(logger.buffer().size(), 0);
        QCOMPARE(m_platform->calls().size(), 1);
        // The flushed request carries exactly the two logged records.
        QCOMPARE(AgentLogRequest::fromJson(m_platform->calls().first().json()).logMessages.size(), 2);
    }

private:
    // Captures each printed line into m_printed, so tests can check what would have gone to
    // standard output.
    LogUpload::LinePrinter printer()
    {
        return [this](const QString &line) { m_printed.append(line); };
    }

    // The store is copied into the lambda, so a test that reassigns m_store before calling
    // upload() gets the new store.
    LogUpload upload()
    {
        const AgentSecretStore store = m_store;
        return LogUpload(
            m_session, Settings(), [store] { return store.lookupAgentSecret(); },
            std::make_shared<test::ManualClock>(), printer());
    }

    // One session serves every upload in the test case.
    HttpSession m_session { test::loopbackSessionOptions() };
    std::unique_ptr<test::TempEnvironment> m_environment;
    std::unique_ptr<PlatformDouble> m_platform;
    // The keychain connection is shared by every store the tests create, including the ".empty"
    // one.
    const std::shared_ptr<KeychainConnection> m_keychain = std::make_shared<KeychainConnection>();
    AgentSecretStore m_store { m_keychain };
    QStringList m_printed;
};

// Registers the test class with the test registry.
ONDREL_TEST(LogUploadTest)
#include "tst_LogUpload.moc"
