// SPDX-License-Identifier: MIT
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include "logging/AgentLogRequest.h"
#include "logging/AgentLogResponse.h"
#include "support/TestRegistry.h"
#include "wire/StrictJson.h"

using namespace ondrel;

class LogRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The 789 ms are dropped and the UTC time is written with a trailing "Z".
    void messageIsWrittenInWholeSeconds()
    {
        const AgentLogMessage message { AgentLogLevel::debug, QStringLiteral("abc"),
            QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789), QTimeZone::utc()) };
        QCOMPARE(message.toJson(),
            (QJsonObject { { QStringLiteral("level"), QStringLiteral("debug") },
                { QStringLiteral("message"), QStringLiteral("abc") },
                { QStringLiteral("timestamp"), QStringLiteral("2024-05-01T12:34:56Z") } }));
    }

    // Messages keep their given order in "logMessages", and decoding the encoded request gives
    // back an equal request.
    void requestKeepsBufferOrderAndRoundTrips()
    {
        const QDateTime t = QDateTime(QDate(2024, 5, 1), QTime(1, 2, 3), QTimeZone::utc());
        const AgentLogRequest request { QStringLiteral("1.0.0"),
            { { AgentLogLevel::error, QStringLiteral("first"), t },
                { AgentLogLevel::debug, QStringLiteral("second"), t.addSecs(1) } } };
        const QJsonObject json = request.toJson();
        QCOMPARE(json.value(QStringLiteral("agentVersion")).toString(), QStringLiteral("1.0.0"));
        const QJsonArray messages = json.value(QStringLiteral("logMessages")).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].toObject().value(QStringLiteral("message")).toString(), QStringLiteral("first"));
        QCOMPARE(AgentLogRequest::fromJson(json), request);
    }

    // Level names must match exactly in lower case: "Debug" fails on case and "fatal" is not a
    // level.
    void levels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("debug") << QStringLiteral("debug") << true;
        QTest::newRow("info") << QStringLiteral("info") << true;
        QTest::newRow("warning") << QStringLiteral("warning") << true;
        QTest::newRow("error") << QStringLiteral("error") << true;
        QTest::newRow("Debug") << QStringLiteral("Debug") << false;
        QTest::newRow("fatal") << QStringLiteral("fatal") << false;
    }

    void levels()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const QJsonObject json { { QStringLiteral("level"), text },
            { QStringLiteral("message"), QStringLiteral("m") },
            { QStringLiteral("timestamp"), QStringLiteral("2024-05-01T12:34:56Z") } };
        // A valid row must decode and map back to the same text; an invalid one must throw a
        // DataCorrupted error, and a valid row that throws fails with the error's text.
        try {
            const AgentLogMessage message = AgentLogMessage::fromJson(json);
            QVERIFY(valid);
            QCOMPARE(toText(message.level), text);
        } catch (const JsonDecodeError &error) {
            QVERIFY2(!valid, error.what());
            QCOMPARE(error.kind(), JsonDecodeError::Kind::DataCorrupted);
        }
    }

    // Any JSON value is accepted, including arrays and bare scalars; only text that isn't JSON is
    // rejected.
    void responseAcceptsAnyJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("object with keys") << QByteArray(R"({"ok": true, "n": [1]})") << true;
        QTest::newRow("array") << QByteArray("[]") << true;
        QTest::newRow("scalar true") << QByteArray("true") << true;
        QTest::newRow("bare OK") << QByteArray("OK") << false;
    }

    void responseAcceptsAnyJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        bool decoded = true;
        try {
            AgentLogResponse::fromJsonBytes(body);
        } catch (const JsonDecodeError &) {
            decoded = false;
        }
        QCOMPARE(decoded, valid);
        // A default response encodes as an empty object.
        QCOMPARE(StrictJson::encode(AgentLogResponse().toJson()), QByteArray("{}"));
    }
};

ONDREL_TEST(LogRecordsTest)
#include "tst_LogRecords.moc"
