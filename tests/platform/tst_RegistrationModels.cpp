// SPDX-License-Identifier: MIT
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include "platform/RegistrationCompletionRequest.h"
#include "platform/RegistrationRequest.h"
#include "platform/RegistrationResponse.h"
#include "platform/RegistrationResponsePayload.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"

using namespace ondrel;

namespace {

// One fully populated request that several tests use as their base. It is rebuilt on each call so
// comparisons get fresh copies. The PEM uses CRLF line ends and lastCheckin is unset.
RegistrationRequest sampleRequest()
{
    return RegistrationRequest {
        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
        QStringLiteral("-----BEGIN PUBLIC KEY-----\r\nMIIB\r\n-----END PUBLIC KEY-----\r\n"),
        QStringLiteral("reg-key"),
        DeviceInformation { QStringLiteral("anna"), AgentDeviceType::mac, QStringLiteral("unknown"),
            QStringLiteral("anna-laptop") },
        AgentInformation { std::nullopt, 0, QStringLiteral("1.0.0") },
    };
}

// Turns only a JsonDecodeError into false. Any other exception escapes and fails the test.
bool payloadDecodes(const QByteArray &body)
{
    try {
        RegistrationResponsePayload::fromJsonBytes(body);
        return true;
    } catch (const JsonDecodeError &) {
        return false;
    }
}

} // namespace

class RegistrationModelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QJsonObject::keys() returns keys in sorted order, so this exact list proves there are five
    // top-level keys and nothing more.
    void requestIsWrittenWithExactKeys()
    {
        const QJsonObject json = sampleRequest().toJson();
        QCOMPARE(json.keys(),
            (QStringList { QStringLiteral("agentId"), QStringLiteral("agentInformation"),
                QStringLiteral("deviceInformation"), QStringLiteral("publicKey"),
                QStringLiteral("registrationKey") }));
        // The PEM text, \r\n line ends included, is written unchanged.
        QCOMPARE(json.value(QStringLiteral("publicKey")).toString(), sampleRequest().publicKey);
        QCOMPARE(json.value(QStringLiteral("deviceInformation")).toObject(),
            (QJsonObject { { QStringLiteral("localUsername"), QStringLiteral("anna") },
                { QStringLiteral("deviceType"), QStringLiteral("mac") },
                { QStringLiteral("serialNumber"), QStringLiteral("unknown") },
                { QStringLiteral("name"), QStringLiteral("anna-laptop") } }));
        // No lastCheckin key at all, not even null.
        QCOMPARE(json.value(QStringLiteral("agentInformation")).toObject(),
            (QJsonObject { { QStringLiteral("fingerprintVersion"), 0 },
                { QStringLiteral("agentVersion"), QStringLiteral("1.0.0") } }));
        // The round trip holds only if an absent lastCheckin reads back as std::nullopt.
        QCOMPARE(RegistrationRequest::fromJson(json), sampleRequest());
    }

    // The 750 ms are truncated, not rounded. 08:15:00.750 is written as 08:15:00Z and read back as
    // 08:15:00 with no milliseconds.
    void lastCheckinIsWholeSecondsWhenSet()
    {
        AgentInformation information { QDateTime(QDate(2025, 3, 1), QTime(8, 15, 0, 750), QTimeZone::utc()),
            3, QStringLiteral("2") };
        const QJsonObject json = information.toJson();
        QCOMPARE(
            json.value(QStringLiteral("lastCheckin")).toString(), QStringLiteral("2025-03-01T08:15:00Z"));
        QCOMPARE(AgentInformation::fromJson(json).lastCheckin,
            std::optional<QDateTime>(QDateTime(QDate(2025, 3, 1), QTime(8, 15), QTimeZone::utc())));
    }

    // Only the exact lower-case words "mac" and "windows" are accepted. Case matters, and an empty
    // string is refused.
    void deviceType_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("mac") << QStringLiteral("mac") << true;
        QTest::newRow("windows") << QStringLiteral("windows") << true;
        QTest::newRow("linux") << QStringLiteral("linux") << false;
        QTest::newRow("Mac") << QStringLiteral("Mac") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void deviceType()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Starts from a valid device object so that the device type is the only thing that can
        // make decoding fail.
        QJsonObject json = sampleRequest().deviceInformation.toJson();
        json.insert(QStringLiteral("deviceType"), text);
        // A valid row must decode and write back the same text. An invalid row must throw,
        // otherwise QVERIFY(valid) fails.
        try {
            const DeviceInformation information = DeviceInformation::fromJson(json);
            QVERIFY(valid);
            QCOMPARE(toText(information.deviceType), text);
        } catch (const JsonDecodeError &error) {
            // If a valid row is rejected, the decoder's description is printed with the failure.
            QVERIFY2(!valid, qPrintable(error.description()));
        }
    }

    // JSON texts below write "/" as "\/": moc misreads "//" inside raw strings.
    void payload_data()
    {
        // Unknown keys are ignored. Each of the four keys is required and must be a string, so a
        // number or null counts as a failure.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete") << QByteArray(
            R"({"secret":"s","projectId":"p","instanceId":"i","nonce":"n"})")
                                  << true;
        QTest::newRow("extra key") << QByteArray(
            R"({"secret":"s","projectId":"p","instanceId":"i","nonce":"n","x":1})")
                                   << true;
        QTest::newRow("no secret") << QByteArray(R"({"projectId":"p","instanceId":"i","nonce":"n"})")
                                   << false;
        QTest::newRow("no projectId")
            << QByteArray(R"({"secret":"s","instanceId":"i","nonce":"n"})") << false;
        QTest::newRow("no instanceId")
            << QByteArray(R"({"secret":"s","projectId":"p","nonce":"n"})") << false;
        QTest::newRow("no nonce") << QByteArray(R"({"secret":"s","projectId":"p","instanceId":"i"})")
                                  << false;
        QTest::newRow("numeric projectId")
            << QByteArray(R"({"secret":"s","projectId":5,"instanceId":"i","nonce":"n"})") << false;
        QTest::newRow("null nonce") << QByteArray(
            R"({"secret":"s","projectId":"p","instanceId":"i","nonce":null})")
                                    << false;
    }

    void payload()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QCOMPARE(payloadDecodes(body), decodes);
    }

    // The completion body holds only the nonce. The response payload string is kept exactly as
    // sent. A non-string payload or a missing payload both throw.
    void smallBodies()
    {
        QCOMPARE(RegistrationCompletionRequest { QStringLiteral("n1") }.toJson(),
            (QJsonObject { { QStringLiteral("nonce"), QStringLiteral("n1") } }));
        QCOMPARE(
            RegistrationResponse::fromJsonBytes(R"({"payload":"QUJD"})").payload, QStringLiteral("QUJD"));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, RegistrationResponse::fromJsonBytes(R"({"payload":1})"));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, RegistrationResponse::fromJsonBytes("{}"));
    }
};

ONDREL_TEST(RegistrationModelsTest)
#include "tst_RegistrationModels.moc"
