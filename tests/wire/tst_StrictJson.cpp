// SPDX-License-Identifier: MIT
#include <QTest>

#include "support/TestRegistry.h"
#include "wire/StrictJson.h"

using namespace ondrel;
using Kind = JsonDecodeError::Kind;

// Lets the error kind serve as a QTest data column.
Q_DECLARE_METATYPE(JsonDecodeError::Kind)

class StrictJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // requireInteger takes any JSON number that equals a 64-bit integer exactly, even one written
    // with a zero fraction or an exponent: "1.5E2" gives 150.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("ok");
        QTest::newRow("small") << QByteArray(R"({"v": 12})") << 12LL << true;
        QTest::newRow("max int64") << QByteArray(R"({"v": 9223372036854775807})") << 9223372036854775807LL
                                   << true;
        QTest::newRow("min int64") << QByteArray(R"({"v": -9223372036854775808})")
                                   << std::numeric_limits<qint64>::min() << true;
        // 2^53+1 has no exact double, where it would become 9007199254740992, so these rows show
        // that the exact integer is read.
        QTest::newRow("2^53+1 exact")
            << QByteArray(R"({"v": 9007199254740993})") << 9007199254740993LL << true;
        // 2^63 is one above the qint64 maximum, and -2^63-1 is one below the minimum; both are
        // refused.
        QTest::newRow("2^63") << QByteArray(R"({"v": 9223372036854775808})") << 0LL << false;
        QTest::newRow("below min int64") << QByteArray(R"({"v": -9223372036854775809})") << 0LL << false;
        QTest::newRow("zero fraction") << QByteArray(R"({"v": 3.0})") << 3LL << true;
        QTest::newRow("exponent") << QByteArray(R"({"v": 1.5E2})") << 150LL << true;
        QTest::newRow("max int64 with zero fraction")
            << QByteArray(R"({"v": 9223372036854775807.0})") << 9223372036854775807LL << true;
        QTest::newRow("min int64 as exponent")
            << QByteArray(R"({"v": -9.223372036854775808e18})") << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("2^53+1 with zero fraction")
            << QByteArray(R"({"v": 9007199254740993.0})") << 9007199254740993LL << true;
        // As a double this value becomes exactly 1.0, yet the text is not a whole number, so it is
        // refused.
        QTest::newRow("fraction too fine for a double")
            << QByteArray(R"({"v": 1.0000000000000000001})") << 0LL << false;
        // A huge exponent is refused, but zero with any exponent is still 0.
        QTest::newRow("huge exponent") << QByteArray(R"({"v": 1e99999999999999999999})") << 0LL << false;
        QTest::newRow("zero with huge exponent")
            << QByteArray(R"({"v": 0e99999999999999999999})") << 0LL << true;
        // A fraction, text and a boolean are never turned into an integer.
        QTest::newRow("fraction") << QByteArray(R"({"v": 3.5})") << 0LL << false;
        QTest::newRow("text") << QByteArray(R"({"v": "3"})") << 0LL << false;
        QTest::newRow("boolean") << QByteArray(R"({"v": true})") << 0LL << false;
    }

    void integers()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, expected);
        QFETCH(bool, ok);
        // Rows marked ok must give the expected value; any other row must throw a decode error.
        try {
            const StrictJson json(StrictJson::parseObject(body));
            QCOMPARE(json.requireInteger(QStringLiteral("v")), expected);
            QVERIFY(ok);
        } catch (const JsonDecodeError &) {
            QVERIFY(!ok);
        }
    }

    // {"a": "1.", "b\"2.0": ".5 \" 3.0", "v": 2.0}, escaped by hand: moc misreads \" in raw strings.
    void numberLikeTextInStringsIsLeftAlone()
    {
        // Text shaped like numbers inside keys and string values is left alone, and an escaped
        // quote does not end its string.
        const StrictJson json(
            StrictJson::parseObject("{\"a\": \"1.\", \"b\\\"2.0\": \".5 \\\" 3.0\", \"v\": 2.0}"));
        QCOMPARE(json.requireString(QStringLiteral("a")), QStringLiteral("1."));
        QCOMPARE(json.requireString(QStringLiteral("b\"2.0")), QStringLiteral(".5 \" 3.0"));
        QCOMPARE(json.requireInteger(QStringLiteral("v")), 2);
    }

    void requiredKeys_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        // An absent key, a null value and a value of the wrong type each give their own kind of
        // error. The path joins the name given to the object and the key with a dot.
        QTest::newRow("absent") << QByteArray(R"({})") << Kind::KeyNotFound;
        QTest::newRow("null") << QByteArray(R"({"s": null})") << Kind::ValueNotFound;
        QTest::newRow("number for text") << QByteArray(R"({"s": 1})") << Kind::TypeMismatch;
    }

    void requiredKeys()
    {
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        const StrictJson json(StrictJson::parseObject(body), QStringLiteral("root"));
        try {
            json.requireString(QStringLiteral("s"));
            QFAIL("no error");
        } catch (const JsonDecodeError &error) {
            QCOMPARE(error.kind(), kind);
            QCOMPARE(error.path(), QStringLiteral("root.s"));
        }
    }

    // For the optional readers a null and an absent key both count as absent, while an empty
    // string is a value.
    void optionalNullIsAbsent()
    {
        const StrictJson json(StrictJson::parseObject(R"({"a": null, "b": ""})"));
        QCOMPARE(json.optionalString(QStringLiteral("a")), std::nullopt);
        QCOMPARE(json.optionalString(QStringLiteral("b")), std::optional(QString()));
        QCOMPARE(json.optionalBool(QStringLiteral("c")), std::nullopt);
    }

    // Neither 0 nor the text "true" is read as a boolean.
    void booleansOnlyAsJsonBooleans()
    {
        const StrictJson json(StrictJson::parseObject(R"({"zero": 0, "text": "true"})"));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, json.requireBool(QStringLiteral("zero")));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, json.requireBool(QStringLiteral("text")));
    }

    void wellFormed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        // Any single JSON value is well formed at the top, not only an object.
        QTest::newRow("object") << QByteArray(R"({"any": [1]})") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("array") << QByteArray("[]") << true;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("string") << QByteArray(R"("OK")") << true;
        QTest::newRow("number") << QByteArray("12") << true;
        QTest::newRow("bare word") << QByteArray("OK") << false;
        QTest::newRow("two values") << QByteArray("1, 2") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("unterminated") << QByteArray(R"({"a": )") << false;
        // Text that only looks like one value once wrapped in brackets is still refused.
        QTest::newRow("closing bracket trick") << QByteArray("1] [2") << false;
        // A number needs digits on both sides of its point, nested values too.
        QTest::newRow("no digit after the point") << QByteArray("1.") << false;
        QTest::newRow("no digit before the point") << QByteArray(".5") << false;
        QTest::newRow("nested no digit after the point") << QByteArray(R"({"a": [-1.e5]})") << false;
        // The check is of grammar only, so an integer past 64 bits is still well formed; its range
        // is tested only when it is read.
        QTest::newRow("integer beyond 64 bits") << QByteArray("[-9223372036854775809]") << true;
    }

    void wellFormed()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        QCOMPARE(StrictJson::isWellFormed(body), expected);
    }

    // Qt's reader keeps a control character in a string as it stands and reads an unknown
    // escape as the bare character ("\x41" as "x41"); both readers must refuse them.
    void stringsFollowTheGrammar_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("tab in a string") << QByteArray("{\"a\": \"x\ty\"}") << false;
        QTest::newRow("line feed in a string") << QByteArray("{\"a\": \"x\ny\"}") << false;
        // The explicit length of 9 keeps the zero byte in the key.
        QTest::newRow("zero byte in a key") << QByteArray("{\"a\0\": 1}", 9) << false;
        QTest::newRow("escaped control character") << QByteArray("{\"a\": \"\\\x01\"}") << false;
        QTest::newRow("unknown escape") << QByteArray("{\"a\": \"\\x41\"}") << false;
        QTest::newRow("escaped single quote") << QByteArray("{\"a\": \"\\'\"}") << false;
        QTest::newRow("every JSON escape")
            << QByteArray("{\"a\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0009\"}") << true;
        QTest::newRow("blanks between values") << QByteArray("{\t\"a\":\r\n1 }") << true;
    }

    // Qt's reader takes a U+FEFF that starts a string for a byte-order mark and drops it.
    void textsKeepALeadingZeroWidthNoBreakSpace()
    {
        // A byte-order mark before the document is accepted, while a U+FEFF that starts a key or a
        // value stays part of that text.
        const QString feff(QChar(0xFEFF));
        const QJsonObject object
            = StrictJson::parseObject("\xEF\xBB\xBF{\"\xEF\xBB\xBFk\": \"\xEF\xBB\xBFv\", \"k\": \"plain\"}");
        QCOMPARE(object.size(), 2);
        QCOMPARE(object.value(feff + u'k').toString(), feff + u'v');
        QCOMPARE(object.value(QStringLiteral("k")).toString(), QStringLiteral("plain"));
        // A string that holds only U+FEFF is well formed, but U+FEFF between values is not white
        // space.
        QVERIFY(StrictJson::isWellFormed("[\"\xEF\xBB\xBF\"]"));
        QVERIFY(!StrictJson::isWellFormed("[1,\xEF\xBB\xBF 2]"));
    }

    void stringsFollowTheGrammar()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        // Both readers must agree on each row; when parseObject refuses a body, the kind must be
        // DataCorrupted.
        QCOMPARE(StrictJson::isWellFormed(body), valid);
        try {
            StrictJson::parseObject(body);
            QVERIFY(valid);
        } catch (const JsonDecodeError &error) {
            QVERIFY2(!valid, qPrintable(error.description()));
            QCOMPARE(error.kind(), Kind::DataCorrupted);
        }
    }
};

ONDREL_TEST(StrictJsonTest)
#include "tst_StrictJson.moc"
