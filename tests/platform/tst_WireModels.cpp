// SPDX-License-Identifier: MIT
#include <QJsonDocument>
#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

#include "platform/AgentCheckinRequest.h"
#include "platform/AgentCheckinResponse.h"
#include "platform/AgentPresenceRequest.h"
#include "platform/AgentPresenceResponse.h"
#include "platform/RegistrationCompletionResponse.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"
#include "wire/StrictJson.h"

using namespace ondrel;

// Registers the optional types and the error kind with Qt's metatype system, so they can serve as
// QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(ondrel::JsonDecodeError::Kind)

class WireModelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // JSON texts below write "/" as "\/": moc misreads "//" inside raw strings.
    void checkinRequestWritesEveryField()
    {
        // The username holds a non-ASCII character, so the round trip also covers text outside
        // ASCII.
        const AgentCheckinRequest request { 7, QStringLiteral("1.2.3"), true, QStringLiteral("j\u00f6rg") };
        QCOMPARE(request.toJson(),
            (QJsonObject { { QStringLiteral("fingerprintVersion"), 7 },
                { QStringLiteral("agentVersion"), QStringLiteral("1.2.3") },
                { QStringLiteral("requestNewUrl"), true },
                { QStringLiteral("currentLocalUsername"), QStringLiteral("j\u00f6rg") } }));
        // Decoding what toJson wrote must give back an equal request, so fromJson and toJson must
        // agree on every key.
        QCOMPARE(AgentCheckinRequest::fromJson(request.toJson()), request);

        // An empty username leaves the key out entirely; it is not written as null or as an empty
        // string.
        const QJsonObject withoutName = AgentCheckinRequest { 0, QStringLiteral("1"), false, {} }.toJson();
        QVERIFY(!withoutName.contains(QStringLiteral("currentLocalUsername")));
    }

    // Each row pairs a response body with the values it must decode to. Absent optional fields are
    // expected as empty optionals, while enableDebug is a plain bool because it is required.
    void checkinResponseDecodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<std::optional<qint64>>("expiry");
        QTest::addColumn<bool>("enableDebug");
        QTest::addColumn<std::optional<bool>>("reportSerials");
        QTest::newRow("only enableDebug") << QByteArray(R"({"enableDebug":true})") << std::optional<QString>()
                                          << std::optional<qint64>() << true << std::optional<bool>();
        QTest::newRow("every field") << QByteArray(
            R"({"fingerprintFileUrl":"https:\/\/f\/x.json","urlExpiresAt":1700000000,"enableDebug":false,"reportSerials":true})")
                                     << std::optional<QString>(QStringLiteral("https://f/x.json"))
                                     << std::optional<qint64>(1700000000) << false
                                     << std::optional<bool>(true);
        // An explicit JSON null on an optional key must read the same as the key being absent.
        QTest::newRow("nulls read as absent") << QByteArray(
            R"({"fingerprintFileUrl":null,"urlExpiresAt":null,"enableDebug":false,"reportSerials":null})")
                                              << std::optional<QString>() << std::optional<qint64>() << false
                                              << std::optional<bool>();
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"enableDebug":true,"extra":{"a":[1,2]},"other":"x"})")
            << std::optional<QString>() << std::optional<qint64>() << true << std::optional<bool>();
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Getting exactly that
        // qint64 back shows the number is read as an integer, not through a double.
        QTest::newRow("expiry beyond double precision")
            << QByteArray(R"({"urlExpiresAt":9007199254740993,"enableDebug":true})")
            << std::optional<QString>() << std::optional<qint64>(9007199254740993LL) << true
            << std::optional<bool>();
        // A negative expiry is accepted as it stands; the decoder does not check its range.
        QTest::newRow("negative expiry")
            << QByteArray(R"({"urlExpiresAt":-5,"enableDebug":true})") << std::optional<QString>()
            << std::optional<qint64>(-5) << true << std::optional<bool>();
    }

    void checkinResponseDecodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, url);
        QFETCH(std::optional<qint64>, expiry);
        QFETCH(bool, enableDebug);
        QFETCH(std::optional<bool>, reportSerials);
        // fromJsonBytes throws JsonDecodeError on bad input. Every row here must decode, so a
        // throw fails the test.
        const AgentCheckinResponse response = AgentCheckinResponse::fromJsonBytes(body);
        QCOMPARE(response.fingerprintFileUrl, url);
        QCOMPARE(response.urlExpiresAt, expiry);
        QCOMPARE(response.enableDebug, enableDebug);
        QCOMPARE(response.reportSerials, reportSerials);
        // Encoding the result and decoding it again must give an equal response, so toJson keeps
        // every field that fromJsonBytes read.
        QCOMPARE(AgentCheckinResponse::fromJson(response.toJson()), response);
    }

    // Each row names the JsonDecodeError kind a bad body must raise. KeyNotFound means a required
    // key is missing, ValueNotFound means it is null, TypeMismatch means a wrong JSON type, and
    // DataCorrupted means the text is not JSON or the number is not whole.
    void checkinResponseRejects_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<JsonDecodeError::Kind>("kind");
        using Kind = JsonDecodeError::Kind;
        QTest::newRow("enableDebug missing") << QByteArray(R"({"reportSerials":true})") << Kind::KeyNotFound;
        QTest::newRow("enableDebug null") << QByteArray(R"({"enableDebug":null})") << Kind::ValueNotFound;
        // Booleans are not coerced: neither the string "true" nor the number 1 counts as a bool.
        QTest::newRow("enableDebug as text") << QByteArray(R"({"enableDebug":"true"})") << Kind::TypeMismatch;
        QTest::newRow("enableDebug as number") << QByteArray(R"({"enableDebug":1})") << Kind::TypeMismatch;
        QTest::newRow("urlExpiresAt as text")
            << QByteArray(R"({"enableDebug":true,"urlExpiresAt":"1700000000"})") << Kind::TypeMismatch;
        // A fractional expiry is DataCorrupted rather than TypeMismatch: the value is a JSON
        // number, but not a whole one.
        QTest::newRow("urlExpiresAt with a fraction")
            << QByteArray(R"({"enableDebug":true,"urlExpiresAt":1700000000.5})") << Kind::DataCorrupted;
        QTest::newRow("reportSerials as text")
            << QByteArray(R"({"enableDebug":true,"reportSerials":"yes"})") << Kind::TypeMismatch;
        QTest::newRow("reportSerials as number")
            << QByteArray(R"({"enableDebug":true,"reportSerials":0})") << Kind::TypeMismatch;
        QTest::newRow("url as number")
            << QByteArray(R"({"enableDebug":true,"fingerprintFileUrl":5})") << Kind::TypeMismatch;
        // A well-formed array is a TypeMismatch, because the top level must be an object.
        QTest::newRow("array body") << QByteArray(R"([{"enableDebug":true}])") << Kind::TypeMismatch;
        QTest::newRow("not JSON") << QByteArray("OK") << Kind::DataCorrupted;
    }

    void checkinResponseRejects()
    {
        QFETCH(QByteArray, body);
        QFETCH(JsonDecodeError::Kind, kind);
        // Reaching QFAIL means decoding succeeded, and an error of another kind fails the
        // QCOMPARE. Exceptions of other types are not caught here.
        try {
            AgentCheckinResponse::fromJsonBytes(body);
            QFAIL("decoded a body that must fail");
        } catch (const JsonDecodeError &error) {
            QCOMPARE(error.kind(), kind);
        }
    }

    // A report without a match: no fingerprintId or locationPoint key (not even null),
    // serialNumbers written as [] and the date in whole seconds.
    void presenceWithoutMatch()
    {
        // The 750 ms must disappear from the written timestamp: the encoder writes whole seconds
        // in UTC with a Z suffix.
        const AgentPresenceRequest request { QDateTime(
                                                 QDate(2025, 3, 1), QTime(8, 15, 0, 750), QTimeZone::utc()),
            std::nullopt, 0, std::nullopt, QStringList() };
        const QJsonObject json = request.toJson();
        QCOMPARE(json,
            (QJsonObject { { QStringLiteral("timestamp"), QStringLiteral("2025-03-01T08:15:00Z") },
                { QStringLiteral("fingerprintVersion"), 0 },
                { QStringLiteral("serialNumbers"), QJsonArray() } }));
        // The encoded bytes are checked as well as the object: an empty list must come out as [],
        // and no null may appear for the absent optional fields.
        QVERIFY(StrictJson::encode(json).contains(R"("serialNumbers":[])"));
        QVERIFY(!StrictJson::encode(json).contains("null"));
    }

    void presenceWithMatch()
    {
        // The serial numbers are given out of sorted order, so the check below shows the encoder
        // keeps their order.
        const AgentPresenceRequest request { QDateTime(QDate(2025, 3, 1), QTime(8, 15), QTimeZone::utc()),
            QStringLiteral("fp-1"), 42,
            LocationPoint { QStringLiteral("loc"), QStringLiteral("lvl"), std::nullopt, std::nullopt },
            QStringList { QStringLiteral("SN2"), QStringLiteral("SN1") } };
        const QJsonObject json = request.toJson();
        QCOMPARE(json.value(QStringLiteral("fingerprintId")).toString(), QStringLiteral("fp-1"));
        QCOMPARE(json.value(QStringLiteral("fingerprintVersion")).toInteger(), 42);
        // The location point's two empty optionals are left out, so only locationId and levelId
        // appear.
        QCOMPARE(json.value(QStringLiteral("locationPoint")).toObject(),
            (QJsonObject { { QStringLiteral("locationId"), QStringLiteral("loc") },
                { QStringLiteral("levelId"), QStringLiteral("lvl") } }));
        QCOMPARE(json.value(QStringLiteral("serialNumbers")).toArray(),
            (QJsonArray { QStringLiteral("SN2"), QStringLiteral("SN1") }));
        // The encoded bytes must decode back to an equal request; the input time has no fraction,
        // so writing whole seconds loses nothing here.
        QCOMPARE(AgentPresenceRequest::fromJsonBytes(StrictJson::encode(json)), request);
    }

    // Answers whose content is never used: any JSON text decodes, only non-JSON fails.
    void contentFreeAnswers_data()
    {
        // Each row marks whether a body must decode. Any single complete JSON text passes,
        // including scalars and arrays.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("empty array") << QByteArray("[]") << true;
        QTest::newRow("object with keys") << QByteArray(R"({"ok":true,"n":[1,{"x":null}]})") << true;
        QTest::newRow("scalar") << QByteArray("true") << true;
        QTest::newRow("bare word") << QByteArray("OK") << false;
        // Two objects one after the other are refused, so the decoder needs exactly one JSON text
        // with nothing after it.
        QTest::newRow("two texts") << QByteArray("{} {}") << false;
        QTest::newRow("cut object") << QByteArray(R"({"a":)") << false;
    }

    void contentFreeAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        // Both response types are held to the same rule through the same helper.
        QCOMPARE(decodesWithoutError(&AgentPresenceResponse::fromJsonBytes, body), decodes);
        QCOMPARE(decodesWithoutError(&RegistrationCompletionResponse::fromJsonBytes, body), decodes);
    }

private:
    // Reports whether decode returns without throwing JsonDecodeError and discards the decoded
    // value. Exceptions of any other type pass through to the test.
    template<typename T>
    static bool decodesWithoutError(T (*decode)(const QByteArray &), const QByteArray &body)
    {
        try {
            decode(body);
            return true;
        } catch (const JsonDecodeError &) {
            return false;
        }
    }
};

ONDREL_TEST(WireModelsTest)
#include "tst_WireModels.moc"
