// SPDX-License-Identifier: MIT
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include "presence/model/FingerprintFile.h"
#include "support/TestRegistry.h"
#include "wire/StrictJson.h"

using namespace ondrel;

// Registered as metatypes so that QTest data columns and QFETCH can hold these types.
Q_DECLARE_METATYPE(ondrel::FingerprintDateRule)
Q_DECLARE_METATYPE(ondrel::JsonDecodeError::Kind)

namespace {

using Kind = JsonDecodeError::Kind;

// Reads a fixture from the Qt resource system and parses it with the strict parser; a missing
// fixture ends the whole test run through qFatal rather than failing one test.
QJsonObject fixture(const QString &name)
{
    QFile file(QStringLiteral(":/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return StrictJson::parseObject(file.readAll());
}

QJsonObject workedExample()
{
    return fixture(QStringLiteral("worked-example.json"));
}

// Replaces (or, given an undefined value, removes) the member or element that `path`
// ("fingerprints/0/rules") names below `node`.
QJsonValue replaced(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    // Consumes the path from the front: for "fingerprints/0/rules" the step "fingerprints" selects
    // an object member, "0" indexes the array, and the final "rules" is replaced or removed.
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const qsizetype index = step.toLongLong();
        // Only the final step is changed; earlier steps rebuild their container around the changed
        // child. Removing an array element shifts the later ones down.
        if (!path.isEmpty())
            array[index] = replaced(array.at(index), path, value);
        else if (value.isUndefined())
            array.removeAt(index);
        else
            array[index] = value;
        // QJsonArray and QJsonObject are value types, so each level returns its edited copy and
        // the caller must store the result.
        return array;
    }
    QJsonObject object = node.toObject();
    if (!path.isEmpty())
        object[step] = replaced(object.value(step), path, value);
    else if (value.isUndefined())
        object.remove(step);
    else
        object[step] = value;
    return object;
}

// Splits a slash path such as "fingerprints/0/locationPoint" and returns a changed copy of the
// worked example.
QJsonObject workedExampleWith(const QString &path, const QJsonValue &value)
{
    return replaced(workedExample(), path.split(u'/'), value).toObject();
}

// Paths into the worked-example fixture. Each names one record, so a data row can change one key
// of it.
const QString firstCondition = QStringLiteral("fingerprints/0/rules/0/conditions/0");
const QString secondCondition = QStringLiteral("fingerprints/0/rules/0/conditions/1");
// Descends through the second rule's or-group (its second condition) into that group's first rule
// and first condition, which workedExampleDecodes shows is an inverted connection condition.
const QString nestedCondition = QStringLiteral("fingerprints/0/rules/1/conditions/1/rules/0/conditions/0");
const QString locationPoint = QStringLiteral("fingerprints/0/locationPoint");

} // namespace

class FingerprintFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Decoded with the download rule, so createdAt keeps its 789 milliseconds.
    void workedExampleDecodes()
    {
        const FingerprintFile file
            = FingerprintFile::fromJson(workedExample(), FingerprintDateRule::WithFraction);
        QCOMPARE(file.fingerprintVersion, 12);
        QCOMPARE(file.createdAt, QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789), QTimeZone::utc()));
        QCOMPARE(file.fingerprints.size(), 1);
        const Fingerprint &fingerprint = file.fingerprints.first();
        QCOMPARE(fingerprint.id(), QStringLiteral("hq-floor-2"));
        QCOMPARE(fingerprint.locationPoint,
            (LocationPoint {
                QStringLiteral("loc-hq"), QStringLiteral("lvl-2"), std::nullopt, std::nullopt }));
        QCOMPARE(fingerprint.rules.size(), 2);

        // The or-group is rules[1].conditions[1]; it carries nested rules instead of arguments.
        const FingerprintCondition &orGroup = fingerprint.rules[1].conditions[1];
        QCOMPARE(orGroup.type, FingerprintConditionType::orGroup);
        QVERIFY(orGroup.arguments.isEmpty());
        QCOMPARE(orGroup.rules.size(), 1);
        QCOMPARE(orGroup.rules[0].name, QStringLiteral("Lab bench"));
        const FingerprintCondition &tcp = orGroup.rules[0].conditions.first();
        QCOMPARE(tcp.type, FingerprintConditionType::connection);
        QVERIFY(tcp.inverted);
        // argumentValue finds an argument by its name, not by its position.
        QCOMPARE(argumentValue(tcp.arguments, u"hostport"), QStringLiteral("10.20.0.5:22"));
        QCOMPARE(argumentValue(tcp.arguments, u"match"), QStringLiteral("SSH"));
    }

    // Converts the downloaded form, which has fractional seconds, into the disk form, which has
    // whole seconds.
    void workedExampleRoundTripsToDiskForm()
    {
        const QJsonObject disk = fixture(QStringLiteral("worked-example-disk.json"));
        const FingerprintFile downloaded
            = FingerprintFile::fromJson(workedExample(), FingerprintDateRule::WithFraction);
        QCOMPARE(downloaded.toJson(FingerprintDateRule::WholeSeconds), disk);

        // The disk copy reads back to the same document.
        const QByteArray written = StrictJson::encode(downloaded.toJson(FingerprintDateRule::WholeSeconds));
        const FingerprintFile reread
            = FingerprintFile::fromJsonBytes(written, FingerprintDateRule::WholeSeconds);
        QCOMPARE(reread.toJson(FingerprintDateRule::WholeSeconds), disk);
        QCOMPARE(reread.createdAt, QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56), QTimeZone::utc()));
    }

    // With the fraction rule the date is written with exactly three fraction digits and a Z
    // suffix, and it reads back to the same instant.
    void fractionRuleWritesMilliseconds()
    {
        const FingerprintFile file
            = FingerprintFile::fromJson(workedExample(), FingerprintDateRule::WithFraction);
        const QJsonObject json = file.toJson(FingerprintDateRule::WithFraction);
        QCOMPARE(
            json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2024-05-01T12:34:56.789Z"));
        QCOMPARE(
            FingerprintFile::fromJson(json, FingerprintDateRule::WithFraction).createdAt, file.createdAt);
    }

    // Three edits in one document: levelId set to an empty string, an unknown "description" key
    // added to a rule, and that rule's conditions emptied.
    void optionalsAndUnknownKeys()
    {
        QJsonObject json = workedExampleWith(locationPoint + QStringLiteral("/levelId"), QString());
        json = replaced(json, QStringLiteral("fingerprints/0/rules/0/description").split(u'/'),
            QStringLiteral("not ours"))
                   .toObject();
        json = replaced(json, QStringLiteral("fingerprints/0/rules/0/conditions").split(u'/'), QJsonArray())
                   .toObject();
        const FingerprintFile file = FingerprintFile::fromJson(json, FingerprintDateRule::WithFraction);
        const Fingerprint &fingerprint = file.fingerprints.first();
        // An empty levelId is kept as an empty string, not turned into an absent value.
        QCOMPARE(fingerprint.locationPoint.levelId, QString());
        QVERIFY(fingerprint.rules[0].conditions.isEmpty());

        const QJsonObject written = fingerprint.toJson();
        const QJsonObject point = written.value(QStringLiteral("locationPoint")).toObject();
        QVERIFY(point.contains(QStringLiteral("levelId")));
        QCOMPARE(point.value(QStringLiteral("levelId")).toString(), QString());
        const QJsonObject rule = written.value(QStringLiteral("rules")).toArray().first().toObject();
        // Unknown keys are not carried over when the file is written, while an empty conditions
        // list is still written as [].
        QVERIFY(!rule.contains(QStringLiteral("description")));
        QCOMPARE(rule.value(QStringLiteral("conditions")), QJsonValue(QJsonArray()));

        // By contrast, a null levelId decodes as absent, and an absent levelId is left out of the
        // written object entirely.
        const FingerprintFile nullLevel = FingerprintFile::fromJson(
            workedExampleWith(locationPoint + QStringLiteral("/levelId"), QJsonValue::Null),
            FingerprintDateRule::WithFraction);
        QCOMPARE(nullLevel.fingerprints.first().locationPoint.levelId, std::nullopt);
        QVERIFY(!nullLevel.fingerprints.first().locationPoint.toJson().contains(QStringLiteral("levelId")));
    }

    // Each row changes one spot in the worked example and expects the whole file to fail. The
    // pattern across rows is this: a removed key gives KeyNotFound, null gives ValueNotFound, the
    // wrong JSON type gives TypeMismatch, and a value of the right type but an unusable content
    // gives DataCorrupted.
    void decodeFailsForWholeFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::addColumn<FingerprintDateRule>("dateRule");
        QTest::addColumn<Kind>("kind");

        // The lambda takes kind before the optional date rule, but it streams the values in column
        // order; rows default to the download rule.
        const auto row = [](const char *name, const QString &path, const QJsonValue &value, Kind kind,
                             FingerprintDateRule rule = FingerprintDateRule::WithFraction) {
            QTest::newRow(name) << path << value << rule << kind;
        };
        const QJsonValue absent(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        // Appends a key name to a record path.
        const auto at
            = [](const QString &record, const char *key) { return record + u'/' + QLatin1String(key); };

        row("nested condition without rules", at(nestedCondition, "rules"), absent, Kind::KeyNotFound);
        row("nested condition without inverted", at(nestedCondition, "inverted"), absent, Kind::KeyNotFound);
        row("condition rules null", at(firstCondition, "rules"), null, Kind::ValueNotFound);
        row("condition inverted null", at(firstCondition, "inverted"), null, Kind::ValueNotFound);
        // The numbers 0 and 1 are not accepted as booleans.
        row("inverted 0", at(firstCondition, "inverted"), 0, Kind::TypeMismatch);
        row("inverted 1", at(nestedCondition, "inverted"), 1, Kind::TypeMismatch);
        row("inverted as text", at(firstCondition, "inverted"), QStringLiteral("false"), Kind::TypeMismatch);
        row("condition rules an object", at(firstCondition, "rules"), QJsonObject(), Kind::TypeMismatch);
        // Raw type text must match exactly, so a C++ case name, a changed capitalisation or an
        // unknown name is corrupt data, while a number in that place is the wrong type.
        row("type connection", at(nestedCondition, "type"), QStringLiteral("connection"),
            Kind::DataCorrupted);
        row("type Ping", at(secondCondition, "type"), QStringLiteral("Ping"), Kind::DataCorrupted);
        row("type unknown", at(firstCondition, "type"), QStringLiteral("wifiSsid"), Kind::DataCorrupted);
        row("type a number", at(firstCondition, "type"), 2, Kind::TypeMismatch);
        row("arguments missing", at(firstCondition, "arguments"), absent, Kind::KeyNotFound);
        row("argument value a number", at(nestedCondition, "arguments/0/value"), 22, Kind::TypeMismatch);
        row("argument null", at(firstCondition, "arguments/0"), null, Kind::ValueNotFound);
        row("rule conditions missing", QStringLiteral("fingerprints/0/rules/1/conditions"), absent,
            Kind::KeyNotFound);
        row("fingerprint rules missing", QStringLiteral("fingerprints/0/rules"), absent, Kind::KeyNotFound);
        row("fingerprint a string", QStringLiteral("fingerprints/0"), QStringLiteral("hq"),
            Kind::TypeMismatch);
        row("locationPoint null", locationPoint, null, Kind::ValueNotFound);
        row("locationId missing", at(locationPoint, "locationId"), absent, Kind::KeyNotFound);
        row("levelId a number", at(locationPoint, "levelId"), 2, Kind::TypeMismatch);
        row("fingerprints missing", QStringLiteral("fingerprints"), absent, Kind::KeyNotFound);
        row("version null", QStringLiteral("fingerprintVersion"), null, Kind::ValueNotFound);
        row("version text", QStringLiteral("fingerprintVersion"), QStringLiteral("3"), Kind::TypeMismatch);
        // Both values are JSON numbers, so they fail as corrupt rather than mistyped: 3.5 is not a
        // whole number, and 2^63 is one past the int64 maximum of 9223372036854775807.
        row("version fractional", QStringLiteral("fingerprintVersion"), 3.5, Kind::DataCorrupted);
        row("version 2^63", QStringLiteral("fingerprintVersion"), 9223372036854775808.0, Kind::DataCorrupted);
        row("createdAt missing", QStringLiteral("createdAt"), absent, Kind::KeyNotFound);
        row("createdAt a number", QStringLiteral("createdAt"), 1714566896, Kind::TypeMismatch);
        // The download rule needs both the fraction and a zone; the disk rule below instead
        // rejects a fraction, and any text that is not a date.
        row("download date without fraction", QStringLiteral("createdAt"),
            QStringLiteral("2024-05-01T12:34:56Z"), Kind::DataCorrupted);
        row("download date without zone", QStringLiteral("createdAt"),
            QStringLiteral("2024-05-01T12:34:56.789"), Kind::DataCorrupted);
        row("disk date with fraction", QStringLiteral("createdAt"),
            QStringLiteral("2024-05-01T12:34:56.789Z"), Kind::DataCorrupted,
            FingerprintDateRule::WholeSeconds);
        row("disk date not a date", QStringLiteral("createdAt"), QStringLiteral("yesterday"),
            Kind::DataCorrupted, FingerprintDateRule::WholeSeconds);
        // Read, it would make a disk copy in year 0 that could not be read again.
        row("download date before year 1 in UTC", QStringLiteral("createdAt"),
            QStringLiteral("0001-01-01T00:30:00.000+01:00"), Kind::DataCorrupted);
    }

    // The change goes through bytes and fromJsonBytes, the piecewise reader, so these errors are
    // checked on that path; QVERIFY2 shows the error text when the kind differs.
    void decodeFailsForWholeFile()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(FingerprintDateRule, dateRule);
        QFETCH(Kind, kind);
        const QByteArray bytes = StrictJson::encode(workedExampleWith(path, value));
        try {
            FingerprintFile::fromJsonBytes(bytes, dateRule);
            QFAIL("decoded");
        } catch (const JsonDecodeError &error) {
            QVERIFY2(error.kind() == kind, error.what());
        }
    }

    // A file is read one fingerprint at a time; whatever the text, that must give what reading
    // it whole gives: the same file, or the same error.
    void readInPiecesAsReadWhole_data()
    {
        // Each row is a complete document as bytes, built by splicing text into the compact
        // encoding of the worked example.
        QTest::addColumn<QByteArray>("json");

        const QByteArray example = StrictJson::encode(workedExample());
        // 16 is the length of "fingerprints":[ so list points just past the opening bracket; this
        // relies on the compact encoding having no spaces there.
        const qsizetype list = example.indexOf("\"fingerprints\":[") + 16;
        // Takes the last ']' as the close of the fingerprints array, which holds only while that
        // array ends after every other bracket in the encoded text.
        const qsizetype end = example.lastIndexOf(']');
        // The text of the worked example's single fingerprint object.
        const QByteArray first = example.sliced(list, end - list);
        // Keeps everything before and after the array contents and puts the given elements in
        // between.
        const auto withFingerprints = [&](const QByteArray &elements) {
            return example.first(list) + elements + example.sliced(end);
        };
        // Drops the final '}' and appends one more member, which makes a duplicate key when the
        // name is already present.
        const auto withMember = [&](const QByteArray &member) {
            return example.first(example.size() - 1) + ',' + member + '}';
        };
        // Turns every internalIp condition type in the copy into a name the decoder does not know.
        const QByteArray unknownType = QByteArray(first).replace("\"internalIp\"", "\"wifiSsid\"");
        const auto nested = [&](int depth) {
            // In a fingerprint, itself two deep: at the reader's depth limit, and one past it.
            return withFingerprints(QByteArray(first).insert(
                1, "\"x\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ','));
        };

        QTest::newRow("compact") << example;
        // Indented output with a UTF-8 byte-order mark in front, to check that whitespace and the
        // mark are handled the same way.
        QTest::newRow("indented, with a byte-order mark")
            << "\xEF\xBB\xBF" + QJsonDocument(workedExample()).toJson(QJsonDocument::Indented);
        QTest::newRow("three fingerprints") << withFingerprints(first + ",\n" + first + " , " + first);
        QTest::newRow("none") << withFingerprints({});
        QTest::newRow("second unknown type") << withFingerprints(first + ',' + unknownType);
        // The original version number is moved under the key "_" and "fingerprintVersion" becomes
        // text, so both readers must report the same one of the two faults.
        QTest::newRow("unknown type and bad version")
            << withFingerprints(unknownType)
                   .replace("\"fingerprintVersion\":", "\"fingerprintVersion\":\"x\",\"_\":");
        // The stray '}' makes the document malformed after a semantic fault, so the piecewise
        // reader must report the syntax error that a whole parse would report, not the unknown
        // type it met first.
        QTest::newRow("unknown type, then no JSON") << withFingerprints(unknownType + ',' + first + '}');
        // The following rows likewise put an unknown type before a number too precise to represent
        // exactly or a raw tab inside a string, to check which error each reader reports.
        QTest::newRow("unknown type, then an inexact number") << withFingerprints(
            unknownType + ',' + QByteArray(first).insert(1, "\"n\":1.00000000000000000001,"));
        QTest::newRow("unknown type, then a control character")
            << withFingerprints(unknownType + ',' + QByteArray(first).insert(1, "\"n\":\"\t\","));
        QTest::newRow("a number for a fingerprint") << withFingerprints(first + ",7");
        QTest::newRow("trailing comma") << withFingerprints(first + ',');
        QTest::newRow("missing comma") << withFingerprints(first + ' ' + first);
        QTest::newRow("text after the file") << example + " {}";
        // A second "fingerprints" member, written plainly and then with an escaped letter, so a
        // duplicate must be found even when the spelling differs.
        QTest::newRow("fingerprints twice") << withMember(R"("fingerprints":[])");
        QTest::newRow("fingerprints escaped") << withMember(R"("fingerprint\u0073":[])");
        // Wraps the fingerprint list in an object under "a", so "fingerprints" holds an object
        // instead of an array.
        QTest::newRow("fingerprints an object")
            << example.first(list - 1) + "{\"a\":[" + first + "]}" + example.sliced(end + 1);
        QTest::newRow("byte-order mark in a name")
            << QByteArray(example).replace("\"name\":\"", "\"name\":\"\xEF\xBB\xBF");
        QTest::newRow("at the depth limit") << nested(1021);
        QTest::newRow("past the depth limit") << nested(1022);
    }

    // Turns either result into comparable text: the written file, or the error kind name with its
    // description. The test then requires the piecewise reader and the whole-document parse to
    // give identical text.
    void readInPiecesAsReadWhole()
    {
        QFETCH(QByteArray, json);
        const auto outcome = [](const std::function<FingerprintFile()> &read) {
            try {
                const FingerprintFile file = read();
                // The text written one fingerprint at a time is the whole text's.
                const QByteArray text = file.toJsonBytes(FingerprintDateRule::WithFraction);
                if (text != StrictJson::encode(file.toJson(FingerprintDateRule::WithFraction)))
                    return QStringLiteral("written apart differently");
                return QString::fromUtf8(text);
            } catch (const JsonDecodeError &error) {
                return JsonDecodeError::kindName(error.kind()) + u' ' + error.description();
            }
        };
        const QString whole = outcome([&] {
            return FingerprintFile::fromJson(
                StrictJson::parseObject(json), FingerprintDateRule::WithFraction);
        });
        QCOMPARE(
            outcome([&] { return FingerprintFile::fromJsonBytes(json, FingerprintDateRule::WithFraction); }),
            whole);
    }

    // The version must fit a signed 64-bit integer: both bounds are accepted, one past either
    // bound is rejected, and a fraction or quoted text is also rejected.
    void versionRange_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("valid");
        QTest::newRow("12") << QByteArray("12") << true;
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true;
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << true;
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false;
        QTest::newRow("below int64 min") << QByteArray("-9223372036854775809") << false;
        QTest::newRow("3.5") << QByteArray("3.5") << false;
        QTest::newRow("text 3") << QByteArray("\"3\"") << false;
    }

    void versionRange()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, valid);
        // createdAt comes after the version, so the version's digits are followed by a comma when
        // the document is written back.
        const QByteArray bytes = QByteArray(R"({"fingerprints": [], "fingerprintVersion": )") + version
            + QByteArray(R"(, "createdAt": "2024-05-01T12:34:56.789Z"})");
        try {
            const FingerprintFile file
                = FingerprintFile::fromJsonBytes(bytes, FingerprintDateRule::WithFraction);
            QVERIFY(valid);
            // QByteArray::number must give back the exact input digits, which shows the value was
            // kept as an integer with no loss through floating point.
            QCOMPARE(QByteArray::number(file.fingerprintVersion), version);
            QVERIFY(file.fingerprints.isEmpty());
            // Written back as an integer, digit for digit.
            QVERIFY(StrictJson::encode(file.toJson(FingerprintDateRule::WithFraction))
                        .contains(QByteArray("\"fingerprintVersion\":") + version + ','));
        } catch (const JsonDecodeError &error) {
            QVERIFY2(!valid, error.what());
        }
    }
};

ONDREL_TEST(FingerprintFileTest)
#include "tst_FingerprintFile.moc"
