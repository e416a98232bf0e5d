// SPDX-License-Identifier: MIT
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "platform/OndrelCheckinClient.h"
#include "platform/OndrelLogClient.h"
#include "platform/OndrelPresenceClient.h"
#include "platform/OndrelRegistrationCompletionClient.h"
#include "support/AwaitTask.h"
#include "support/ManualClock.h"
#include "support/PlatformDouble.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"
#include "wire/JsonEncodeError.h"

using namespace ondrel;
using test::ManualClock;
using test::PlatformDouble;

namespace {

// Each client places this id in its path, which becomes /api/<agentId>/<suffix>.
const QString agentId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// 2024-05-01T12:00:00.999Z: the signing timestamp keeps the whole second only.
std::shared_ptr<ManualClock> clockJustBeforeSecond()
{
    // A new clock per call keeps tests from sharing any time state. The clients take the clock as
    // a std::shared_ptr<Clock>.
    return std::make_shared<ManualClock>(
        QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 999), QTimeZone::utc()));
}

// Selects which typed client callClient drives. The value is registered as a metatype so it can
// serve as a test-data column.
enum class Call { checkin, presence, log, completion };

// Each typed client, called with what the agent hands it; answers whether a reply came.
// (Literals stay out of co_await expressions: GCC 12 miscompiles QStringLiteral there.)
QCoro::Task<bool> callClient(Call which, HttpSession *session, QUrl endpoint, QString secret,
    std::shared_ptr<Clock> clock, QString projectId, QString instanceId)
{
    // Carries 750 ms. The expected bodies in eachClientHasItsPath_data show body timestamps
    // written as whole seconds, 08:15:00Z.
    const QDateTime built(QDate(2025, 3, 1), QTime(8, 15, 0, 750), QTimeZone::utc());
    const QString version = QStringLiteral("1.0.0");
    // Each client lives in this coroutine frame, so it outlives its own co_await.
    switch (which) {
    case Call::checkin: {
        const OndrelCheckinClient client(*session, endpoint, secret, clock);
        // The non-ASCII username makes the signed body bytes differ from Latin-1, so the test
        // checks the UTF-8 handling of signing.
        AgentCheckinRequest request { 3, version, true, QStringLiteral("j\u00f6rg") };
        // has_value() is false for a reply without content, as the 204 case in
        // replyIsDecodedOrItsFailurePassesThrough shows. True therefore means a decoded reply
        // body.
        const auto answer = co_await client.postCheckin(agentId, request, projectId, instanceId);
        co_return answer.has_value();
    }
    case Call::presence: {
        const OndrelPresenceClient client(*session, endpoint, secret, clock);
        // The two std::nullopt fields are left out of the written body, while the empty list is
        // written as "serialNumbers":[].
        AgentPresenceRequest request { built, std::nullopt, 0, std::nullopt, QStringList() };
        const auto answer = co_await client.postPresence(agentId, request, projectId, instanceId);
        co_return answer.has_value();
    }
    case Call::log: {
        const OndrelLogClient client(*session, endpoint, secret, clock);
        AgentLogRequest request { version, { { AgentLogLevel::error, QStringLiteral("x"), built } } };
        const auto answer = co_await client.postLogs(agentId, request, projectId, instanceId);
        co_return answer.has_value();
    }
    case Call::completion: {
        const OndrelRegistrationCompletionClient client(*session, endpoint, secret, clock);
        const QString nonce = QStringLiteral("n1");
        const auto answer = co_await client.completeRegistration(agentId, nonce, projectId, instanceId);
        co_return answer.has_value();
    }
    }
    // Reached only if which holds a value outside the four enumerators.
    co_return false;
}

// Uses "project-1" and "instance-1", which must be the default double's ids for the default-double
// tests to succeed. The decoded reply, or its absence, comes back unchanged, and decode failures
// leave as exceptions that awaitError can catch.
QCoro::Task<std::optional<AgentCheckinResponse>> checkin(
    HttpSession *session, QUrl endpoint, QString secret, std::shared_ptr<Clock> clock)
{
    const OndrelCheckinClient client(*session, endpoint, secret, clock);
    const AgentCheckinRequest request { 0, QStringLiteral("1.0.0"), false, {} };
    const QString projectId = QStringLiteral("project-1");
    const QString instanceId = QStringLiteral("instance-1");
    co_return co_await client.postCheckin(agentId, request, projectId, instanceId);
}

// Takes the request from the caller so that a test can pass one that cannot be encoded.
QCoro::Task<std::optional<AgentPresenceResponse>> presence(HttpSession *session, QUrl endpoint,
    QString secret, std::shared_ptr<Clock> clock, AgentPresenceRequest request)
{
    const OndrelPresenceClient client(*session, endpoint, secret, clock);
    const QString projectId = QStringLiteral("project-1");
    const QString instanceId = QStringLiteral("instance-1");
    co_return co_await client.postPresence(agentId, request, projectId, instanceId);
}

} // namespace

Q_DECLARE_METATYPE(Call)

class SignedCallsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Truncation is toward zero, not floor. -500 ms gives 0 rather than -1, and -1500 ms gives -1.
    // The "other zone" row is 00:13:20 at a +7200 s offset, which is 22:13:20 UTC the day before.
    // That is the same instant as the first row, hence 1700000000.
    void timestampTruncatesTowardZero_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<qint64>("timestamp");
        QTest::newRow("0.999 s past")
            << QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20, 999), QTimeZone::utc()) << qint64(1700000000);
        QTest::newRow("epoch") << QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()) << qint64(0);
        QTest::newRow("half a second before 1970")
            << QDateTime::fromMSecsSinceEpoch(-500, QTimeZone::utc()) << qint64(0);
        QTest::newRow("1.5 s before 1970")
            << QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc()) << qint64(-1);
        QTest::newRow("other zone") << QDateTime(QDate(2023, 11, 15), QTime(0, 13, 20), QTimeZone(7200))
                                    << qint64(1700000000);
    }

    void timestampTruncatesTowardZero()
    {
        QFETCH(QDateTime, moment);
        QFETCH(qint64, timestamp);
        QCOMPARE(signingTimestamp(moment), timestamp);
    }

    // What the platform sees of one signed call: path, query, signing headers and nothing more.
    void signedCallAsThePlatformSeesIt()
    {
        // The non-ASCII secret checks that the client and the double encode the secret the same
        // way.
        PlatformDouble platform(QStringLiteral("s\u00e9cret"), QStringLiteral("p-1"), QStringLiteral("i-1"));
        QVERIFY(platform.isListening());
        HttpSession session(test::loopbackSessionOptions());
        const auto replied = test::awaitValue(
            callClient(Call::checkin, &session, platform.endpoint(), QStringLiteral("s\u00e9cret"),
                clockJustBeforeSecond(), QStringLiteral("p-1"), QStringLiteral("i-1")));
        QCOMPARE(replied, std::optional<bool>(true));

        QCOMPARE(platform.calls().size(), 1);
        const PlatformDouble::Call call = platform.calls().first();
        // An empty problems list means the double accepted the signature, path and query.
        QCOMPARE(call.problems, QStringList());
        QCOMPARE(call.method, QByteArray("POST"));
        QCOMPARE(call.path, QStringLiteral("/api/") + agentId + QStringLiteral("/check-in"));
        QCOMPARE(call.queryItems,
            (QList<std::pair<QString, QString>> { { QStringLiteral("projectId"), QStringLiteral("p-1") },
                { QStringLiteral("instanceId"), QStringLiteral("i-1") } }));
        // Exactly these two agent headers. A signed call carries no registration-key header.
        QCOMPARE(call.ondrelHeaderNames(),
            (QList<QByteArray> { "x-ondrel-agent-hash", "x-ondrel-agent-timestamp" }));
        // The clock's 12:00:00.999 with the milliseconds dropped.
        QCOMPARE(call.header("x-ondrel-agent-timestamp"), QByteArray("1714564800"));
        QCOMPARE(call.header("content-type"), QByteArray("application/json"));
        // The hash covers the very bytes that arrived, followed by the header's digits.
        QCOMPARE(QString::fromLatin1(call.header("x-ondrel-agent-hash")),
            OndrelCheckinClient::Client::sign(
                QStringLiteral("s\u00e9cret"), QString::fromUtf8(call.body), 1714564800));
        // The body decodes back to the very request that was built, the ö included.
        QCOMPARE(AgentCheckinRequest::fromJsonBytes(call.body),
            (AgentCheckinRequest { 3, QStringLiteral("1.0.0"), true, QStringLiteral("j\u00f6rg") }));
    }

    // The expected bodies are compared as JSON objects, so key order in the sent bytes is not
    // checked.
    void eachClientHasItsPath_data()
    {
        QTest::addColumn<Call>("which");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("check-in") << Call::checkin << QStringLiteral("/check-in")
                                  << QByteArray(
                                         R"({"agentVersion":"1.0.0","currentLocalUsername":"j\u00f6rg",)"
                                         R"("fingerprintVersion":3,"requestNewUrl":true})");
        QTest::newRow("presence") << Call::presence << QStringLiteral("/presence")
                                  << QByteArray(R"({"fingerprintVersion":0,"serialNumbers":[],)"
                                                R"("timestamp":"2025-03-01T08:15:00Z"})");
        QTest::newRow("log") << Call::log << QStringLiteral("/log")
                             << QByteArray(R"({"agentVersion":"1.0.0","logMessages":[{"level":"error",)"
                                           R"("message":"x","timestamp":"2025-03-01T08:15:00Z"}]})");
        QTest::newRow("completion") << Call::completion << QStringLiteral("/complete-registration")
                                    << QByteArray(R"({"nonce":"n1"})");
    }

    // The client is given the double's own secret, project and instance, so any problem reported
    // can only come from the path or the body.
    void eachClientHasItsPath()
    {
        QFETCH(Call, which);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, body);
        PlatformDouble platform;
        HttpSession session(test::loopbackSessionOptions());
        const auto replied = test::awaitValue(callClient(which, &session, platform.endpoint(),
            platform.secret(), clockJustBeforeSecond(), platform.projectId(), platform.instanceId()));
        QCOMPARE(replied, std::optional<bool>(true));
        QCOMPARE(platform.calls().size(), 1);
        const PlatformDouble::Call call = platform.calls().first();
        QCOMPARE(call.problems, QStringList());
        QCOMPARE(call.path, QStringLiteral("/api/") + agentId + suffix);
        // Compact and sorted by Qt's writer; any order is fine as long as the signed bytes are the sent
        // bytes.
        QCOMPARE(QJsonDocument::fromJson(call.body).object(), QJsonDocument::fromJson(body).object());
    }

    // Even with no secret, the header carries a full 64-hex-digit hash. The double, built with the
    // same empty secret, finds no problem with it.
    void emptySecretStillSigns()
    {
        PlatformDouble platform { QString() };
        HttpSession session(test::loopbackSessionOptions());
        const auto answer
            = test::awaitValue(checkin(&session, platform.endpoint(), QString(), clockJustBeforeSecond()));
        QVERIFY(answer);
        QCOMPARE(platform.calls().size(), 1);
        QCOMPARE(platform.calls().first().problems, QStringList());
        QCOMPARE(platform.calls().first().header("x-ondrel-agent-hash").size(), 64);
    }

    // A report without its time is not sent as one from 1970.
    void bodyThatCannotBeEncodedSendsNothing()
    {
        PlatformDouble platform;
        HttpSession session(test::loopbackSessionOptions());
        // A default QDateTime is invalid. Encoding throws JsonEncodeError before any request goes
        // out, which the zero-call count confirms.
        const AgentPresenceRequest undated { QDateTime(), std::nullopt, 0, std::nullopt, QStringList() };
        const auto error = test::awaitError<JsonEncodeError>(
            presence(&session, platform.endpoint(), platform.secret(), clockJustBeforeSecond(), undated));
        QVERIFY(error);
        QCOMPARE(platform.calls().size(), 0);
    }

    // Three canned answers in turn, all on the same session and double. Each setAnswer replaces
    // the reply for the check-in path. The outer optional from awaitValue means the task finished;
    // the inner one means a reply was decoded.
    void replyIsDecodedOrItsFailurePassesThrough()
    {
        PlatformDouble platform;
        HttpSession session(test::loopbackSessionOptions());
        platform.setAnswer(QStringLiteral("/check-in"),
            { 200, QByteArray(R"({"enableDebug":true,"reportSerials":false,"urlExpiresAt":17})") });
        const auto answer = test::awaitValue(
            checkin(&session, platform.endpoint(), platform.secret(), clockJustBeforeSecond()));
        QVERIFY(answer && *answer);
        QCOMPARE((*answer)->enableDebug, true);
        QCOMPARE((*answer)->urlExpiresAt, std::optional<qint64>(17));

        // This reply lacks enableDebug, so decoding fails with KeyNotFound and the error reaches
        // the caller unchanged.
        platform.setAnswer(QStringLiteral("/check-in"), { 200, QByteArray(R"({"reportSerials":true})") });
        const auto error = test::awaitError<JsonDecodeError>(
            checkin(&session, platform.endpoint(), platform.secret(), clockJustBeforeSecond()));
        QVERIFY(error);
        QCOMPARE(error->kind(), JsonDecodeError::Kind::KeyNotFound);

        // A 204 with an empty body finishes without error and yields an empty optional.
        platform.setAnswer(QStringLiteral("/check-in"), { 204, QByteArray() });
        const auto none = test::awaitValue(
            checkin(&session, platform.endpoint(), platform.secret(), clockJustBeforeSecond()));
        QVERIFY(none);
        QVERIFY(!none->has_value());
    }
};

ONDREL_TEST(SignedCallsTest)
#include "tst_SignedCalls.moc"
