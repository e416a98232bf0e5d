// SPDX-License-Identifier: MIT
#include <QDBusConnection>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTest>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "FixedKeyStore.h"
#include "os/process/LoginName.h"
#include "platform/AgentRegistration.h"
#include "platform/KeyManager.h"
#include "platform/OndrelClientError.h"
#include "platform/TransportError.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/PlatformDouble.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"

using namespace ondrel;
using test::FixedKeyStore;
using test::PlatformDouble;

namespace {

const QString agentId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString registrationKey = QStringLiteral("registration-key-1");

// No such name service on the test bus: the computer name falls back to the host name.
ComputerName hostNameOnly()
{
    return ComputerName(QDBusConnection::sessionBus(), QStringLiteral("org.ondrel.test.NoNameService"));
}

/// The failure's kind: an error case name, or the type for decoding and transport errors.
QString kindOf(const std::exception_ptr &failure)
{
    // Catch clauses are tried top to bottom. For KeyManagerError and OndrelClientError only the
    // description's text before the first '(' is kept, so a description "serverError(403)" yields
    // "serverError"; a description without '(' comes back whole.
    try {
        std::rethrow_exception(failure);
    } catch (const AgentRegistrationError &error) {
        return error.description();
    } catch (const KeyManagerError &error) {
        return error.description().section(QLatin1Char('('), 0, 0);
    } catch (const OndrelClientError &error) {
        return error.description().section(QLatin1Char('('), 0, 0);
    } catch (const JsonDecodeError &) {
        return QStringLiteral("JsonDecodeError");
    } catch (const TransportError &) {
        return QStringLiteral("TransportError");
    } catch (...) {
        return QStringLiteral("other");
    }
}

// Used only on failures that kindOf has already classified, to check that no secret reaches the
// message text. A failure not derived from std::exception matches no clause and propagates out of
// this helper.
QString textOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// Wraps the given text, unchanged, as the only field of a compact registration answer: "QQ"
// becomes {"payload":"QQ"}. Malformed base64 therefore reaches the client exactly as written.
QByteArray payloadAnswer(const QByteArray &base64)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("payload"), QString::fromLatin1(base64) } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Key pairs are made once for the whole case. Each test function gets a fresh TempEnvironment and
// PlatformDouble from init() and loses them in cleanup().
class AgentRegistrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both pairs use the registration tag. m_pair is the agent's key, handed to FixedKeyStore.
    // m_other only serves to encrypt a payload that m_pair cannot decrypt.
    void initTestCase()
    {
        m_pair = KeyManager::generateKeyPair(QString::fromUtf16(AgentRegistration::keyPairTag));
        m_other = KeyManager::generateKeyPair(QString::fromUtf16(AgentRegistration::keyPairTag));
    }

    // The environment is made before the double and torn down after it. The double is set up with
    // the secret, project and instance it will issue and the registration key it accepts. A double
    // that is not listening stops the test here.
    void init()
    {
        m_environment = std::make_unique<test::TempEnvironment>();
        m_platform = std::make_unique<PlatformDouble>(
            QStringLiteral("the-secret"), QStringLiteral("project-7"), QStringLiteral("instance-9"));
        m_platform->setRegistrationKey(registrationKey);
        QVERIFY(m_platform->isListening());
    }

    void cleanup()
    {
        m_platform.reset();
        m_environment.reset();
    }

    // The double encrypts to the key the call carried; only the agent can read the answer.
    void registersWithThePlatform()
    {
        // A managed user name with a non-ASCII letter must reach the body unchanged.
        m_environment->writeManaged({ { QStringLiteral("username"), QStringLiteral("j\u00f6rg") } });
        // Unlike the other tests, no key store is passed here.
        const AgentRegistration registration(m_session, m_platform->endpoint(), Settings(), hostNameOnly());

        const auto result = test::awaitValue(
            registration.registerAgent(agentId, registrationKey, QStringLiteral("C02XYZ")));
        QCOMPARE(result,
            std::optional(RegistrationResult {
                QStringLiteral("the-secret"), QStringLiteral("project-7"), QStringLiteral("instance-9") }));
        // Only a completed registration sets isRegistered; unusableAnswersStoreNothing checks that
        // the failure paths leave it false.
        QCOMPARE(m_environment->readDefaults().value(QStringLiteral("isRegistered")), QJsonValue(true));

        const QList<PlatformDouble::Call> calls = m_platform->calls();
        // Registration first, then completion; no other request is made.
        QCOMPARE(calls.size(), 2);
        const PlatformDouble::Call &registrationCall = calls.at(0);
        QCOMPARE(registrationCall.path, QStringLiteral("/api/registration"));
        QCOMPARE(registrationCall.problems, QStringList());
        // The first call carries the registration key and no other x-ondrel header, so no signing
        // headers are sent before a secret exists.
        QCOMPARE(
            registrationCall.ondrelHeaderNames(), QList<QByteArray> { "x-ondrel-agent-registrationkey" });
        QCOMPARE(registrationCall.header("x-ondrel-agent-registrationkey"), registrationKey.toUtf8());
        const QJsonObject body = registrationCall.json();
        QCOMPARE(body.value(QStringLiteral("agentId")).toString(), agentId);
        QCOMPARE(body.value(QStringLiteral("deviceInformation")).toObject(),
            (QJsonObject { { QStringLiteral("localUsername"), QStringLiteral("j\u00f6rg") },
                { QStringLiteral("deviceType"), QStringLiteral("mac") },
                { QStringLiteral("serialNumber"), QStringLiteral("C02XYZ") },
                { QStringLiteral("name"), QSysInfo::machineHostName() } }));
        // Only the key names are compared, so the test does not depend on the build's version
        // values.
        QCOMPARE(body.value(QStringLiteral("agentInformation")).toObject().keys(),
            (QStringList { QStringLiteral("agentVersion"), QStringLiteral("fingerprintVersion") }));

        const PlatformDouble::Call &completion = calls.at(1);
        QCOMPARE(
            completion.path, QStringLiteral("/api/") + agentId + QStringLiteral("/complete-registration"));
        QCOMPARE(completion.problems, QStringList()); // signed with the issued secret, nonce returned
        // The nonce sent back must be the very one the double issued in its encrypted answer.
        QCOMPARE(completion.json().value(QStringLiteral("nonce")).toString(), m_platform->issuedNonce());
        // The completion is signed with hash and timestamp only; the registration key is not sent
        // a second time.
        QCOMPARE(completion.ondrelHeaderNames(),
            (QList<QByteArray> { "x-ondrel-agent-hash", "x-ondrel-agent-timestamp" }));
    }

    // Rows: a managed name wins over the user's own; the user's own is used when nothing is
    // managed; with neither, the effective login name is expected, or "unknown" when there is
    // none. A missing serial is sent as "unknown".
    void deviceFacts_data()
    {
        QTest::addColumn<QJsonObject>("managed");
        QTest::addColumn<QJsonObject>("defaults");
        QTest::addColumn<std::optional<QString>>("serial");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("serialSent");
        const QJsonObject none;
        QTest::newRow("managed user name over the user's")
            << QJsonObject { { QStringLiteral("username"), QStringLiteral("managed") } }
            << QJsonObject { { QStringLiteral("username"), QStringLiteral("own") } }
            << std::optional(QStringLiteral("SN1")) << QStringLiteral("managed") << QStringLiteral("SN1");
        QTest::newRow("user's own name")
            << none << QJsonObject { { QStringLiteral("username"), QStringLiteral("own") } }
            << std::optional(QStringLiteral("SN1")) << QStringLiteral("own") << QStringLiteral("SN1");
        QTest::newRow("login name, no serial")
            << none << none << std::optional<QString>()
            << effectiveLoginName().value_or(QStringLiteral("unknown")) << QStringLiteral("unknown");
    }

    void deviceFacts()
    {
        QFETCH(QJsonObject, managed);
        QFETCH(QJsonObject, defaults);
        QFETCH(std::optional<QString>, serial);
        QFETCH(QString, user);
        QFETCH(QString, serialSent);
        m_environment->writeManaged(managed);
        m_environment->writeDefaults(defaults);
        // FixedKeyStore holds a raw pointer while m_pair keeps ownership. Each successful find()
        // takes its own reference with EVP_PKEY_up_ref, so the key outlives every returned EvpKey.
        const AgentRegistration registration(m_session, m_platform->endpoint(), Settings(), hostNameOnly(),
            std::make_shared<FixedKeyStore>(m_pair.privateKey.get()));

        // Only the first call, the registration request, carries the device facts.
        QVERIFY(test::awaitValue(registration.registerAgent(agentId, registrationKey, serial)));
        const QJsonObject device
            = m_platform->calls().first().json().value(QStringLiteral("deviceInformation")).toObject();
        QCOMPARE(device.value(QStringLiteral("localUsername")).toString(), user);
        QCOMPARE(device.value(QStringLiteral("serialNumber")).toString(), serialSent);
    }

    // Each row breaks one step: the registration answer's HTTP status or body, the decrypted
    // plaintext, or the completion. The column comments name the values that keep a step as the
    // double would answer it.
    void unusableAnswersStoreNothing_data()
    {
        QTest::addColumn<int>("status"); // 0: the double's own answer
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("plaintext"); // null: the double's payload
        QTest::addColumn<int>("completionStatus"); // 0: accepted
        QTest::addColumn<QString>("failure");

        // A well-formed plaintext, encrypted to m_other's public key so that the agent, holding
        // m_pair, cannot read it.
        const QByteArray payload
            = QByteArrayLiteral(R"({"secret":"the-secret","projectId":"p","instanceId":"i","nonce":"n"})");
        const QByteArray forOtherKey
            = PlatformDouble::encryptTo(KeyManager::publicKeyPEM(m_other.publicKey), payload).toBase64();
        const QByteArray none;

        // Answers that are not a single block of base64 are reported as noResponseError, before
        // any decryption is tried.
        QTest::newRow("empty body") << 200 << QByteArray() << none << 0 << QStringLiteral("noResponseError");
        QTest::newRow("payload with a line break") << 200 << QByteArray(R"({"payload":"QUFB\nQUFB"})") << none
                                                   << 0 << QStringLiteral("noResponseError");
        QTest::newRow("payload with a blank")
            << 200 << payloadAnswer("QUFB QUF") << none << 0 << QStringLiteral("noResponseError");
        QTest::newRow("payload outside the alphabet")
            << 200 << payloadAnswer("QU*B") << none << 0 << QStringLiteral("noResponseError");
        // Two characters with no "==" padding, which is not complete base64.
        QTest::newRow("payload without padding")
            << 200 << payloadAnswer("QQ") << none << 0 << QStringLiteral("noResponseError");
        // Valid base64 of 100 bytes that decodes cleanly but cannot be decrypted, so the failure
        // is decryptionError rather than noResponseError.
        QTest::newRow("payload of the wrong size") << 200 << payloadAnswer(QByteArray(100, 'a').toBase64())
                                                   << none << 0 << QStringLiteral("decryptionError");
        QTest::newRow("payload for another key")
            << 200 << payloadAnswer(forOtherKey) << none << 0 << QStringLiteral("decryptionError");
        // Answers that are not JSON, or JSON without a payload field, fail as JsonDecodeError
        // before any base64 check.
        QTest::newRow("answer not JSON")
            << 200 << QByteArray("<html>") << none << 0 << QStringLiteral("JsonDecodeError");
        QTest::newRow("answer without payload")
            << 200 << QByteArray("{}") << none << 0 << QStringLiteral("JsonDecodeError");
        QTest::newRow("platform refuses")
            << 403 << QByteArray(R"({"statusCode":403,"message":"unknown key"})") << none << 0
            << QStringLiteral("serverError");
        // Rows with status 0 keep the double's encrypted answer but replace the plaintext inside
        // it, so they test decoding after a successful decryption.
        QTest::newRow("plaintext not JSON") << 0 << QByteArray() << QByteArray("the-secret, not JSON") << 0
                                            << QStringLiteral("JsonDecodeError");
        QTest::newRow("plaintext an array")
            << 0 << QByteArray() << QByteArray(R"(["the-secret"])") << 0 << QStringLiteral("JsonDecodeError");
        QTest::newRow("plaintext without nonce")
            << 0 << QByteArray() << QByteArray(R"({"secret":"the-secret","projectId":"p","instanceId":"i"})")
            << 0 << QStringLiteral("JsonDecodeError");
        // A numeric secret fails decoding; "12345" is also checked against the error text below.
        QTest::newRow("plaintext with a numeric secret")
            << 0 << QByteArray()
            << QByteArray(R"({"secret":12345,"projectId":"p","instanceId":"i","nonce":"n"})") << 0
            << QStringLiteral("JsonDecodeError");
        // Registration and decryption succeed; only the completion is refused, and that still
        // stores nothing.
        QTest::newRow("completion refused")
            << 0 << QByteArray() << none << 412 << QStringLiteral("serverError");
    }

    // isRegistered is written as false first; after the failure the defaults must still hold
    // exactly that one entry.
    void unusableAnswersStoreNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, plaintext);
        QFETCH(int, completionStatus);
        QFETCH(QString, failure);
        m_environment->writeDefaults({ { QStringLiteral("isRegistered"), false } });
        if (status)
            m_platform->setAnswer(QStringLiteral("/registration"), { status, answer });
        if (!plaintext.isNull())
            m_platform->setRegistrationPlaintext(plaintext);
        if (completionStatus) {
            // The body's status and message are fixed; only the HTTP status comes from the row.
            m_platform->setAnswer(QStringLiteral("/complete-registration"),
                { completionStatus, QByteArray(R"({"statusCode":412,"message":"stale nonce"})") });
        }
        const AgentRegistration registration(m_session, m_platform->endpoint(), Settings(), hostNameOnly(),
            std::make_shared<FixedKeyStore>(m_pair.privateKey.get()));

        // awaitTask keeps the exception, which awaitValue would not expose.
        const auto outcome
            = test::awaitTask(registration.registerAgent(agentId, registrationKey, std::nullopt));
        QVERIFY(outcome->finished);
        QVERIFY(outcome->error);
        QCOMPARE(kindOf(outcome->error), failure);
        QCOMPARE(m_environment->readDefaults(), (QJsonObject { { QStringLiteral("isRegistered"), false } }));
        const QString text = textOf(outcome->error);
        // Neither the issued secret, the registration key nor the numeric secret may appear in the
        // error text.
        for (const QString &secret :
            { QStringLiteral("the-secret"), registrationKey, QStringLiteral("12345") })
            QVERIFY2(!text.contains(secret), qPrintable(text));
    }

    // The registration key travels in a header: it must never follow a redirect elsewhere.
    void keyStaysWithTheEndpointsOrigin()
    {
        test::HttpResponder elsewhere;
        test::HttpResponder front;
        // Every request to front is redirected with 307 to the same path on elsewhere.
        front.answerAll(test::HttpAnswer::redirect(307, elsewhere.url(QStringLiteral("/api/registration"))));
        QUrl endpoint = front.url(QStringLiteral("/api"));
        const AgentRegistration registration(m_session, endpoint, Settings(), hostNameOnly(),
            std::make_shared<FixedKeyStore>(m_pair.privateKey.get()));

        const auto error = test::awaitError<OndrelClientError>(
            registration.registerAgent(agentId, registrationKey, std::nullopt));
        QVERIFY(error);
        // The 307 itself comes back as an httpError: one request reached front and none reached
        // elsewhere.
        QCOMPARE(error->errorCase(), OndrelClientError::Case::httpError);
        QCOMPARE(error->response()->statusCode, 307);
        QCOMPARE(front.requests().size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

private:
    // Generated once in initTestCase and shared by all tests.
    KeyPair m_pair;
    KeyPair m_other;
    HttpSession m_session { test::loopbackSessionOptions() };
    // Recreated per test in init(); cleanup() resets m_platform first.
    std::unique_ptr<test::TempEnvironment> m_environment;
    std::unique_ptr<PlatformDouble> m_platform;
};

ONDREL_TEST(AgentRegistrationTest)
#include "tst_AgentRegistration.moc"
