// SPDX-License-Identifier: MIT
#include <QSet>
#include <QTest>

#include "presence/model/Fingerprint.h"
#include "presence/model/FingerprintCondition.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

// Two spellings of the same word: one uses the precomposed accented letter, the other a plain 'e'
// followed by a combining acute accent, so they are canonically equivalent but differ in code
// units and length.
const QString composedCafe = QStringLiteral("Caf\u00e9");
const QString decomposedCafe = QStringLiteral("Cafe\u0301");

// Builds an ordinary condition whose only argument is "address", with no nested rules and not
// inverted.
FingerprintCondition pingCondition(const QString &address)
{
    return { FingerprintConditionType::ping, { { QStringLiteral("address"), address } }, {}, false };
}

// Builds an or-group condition: no arguments, with the given rules nested inside it, not inverted.
FingerprintCondition orOf(const QList<FingerprintRule> &rules)
{
    return { FingerprintConditionType::orGroup, {}, rules, false };
}

} // namespace

class FingerprintEqualityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs raw text with the expected enum value as an int, relying on the enum's
    // declared order; -1 means decoding must fail, which shows that matching is exact and
    // case-sensitive, that a trailing blank or empty text is rejected, and that a case's C++ name
    // ("connection") is not accepted as its raw value.
    void conditionTypeRawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type"); // -1: no case
        QTest::newRow("internalIp") << QStringLiteral("internalIp") << 0;
        QTest::newRow("externalIp") << QStringLiteral("externalIp") << 1;
        QTest::newRow("ping") << QStringLiteral("ping") << 2;
        QTest::newRow("webContent") << QStringLiteral("webContent") << 3;
        QTest::newRow("tcpConnection") << QStringLiteral("tcpConnection") << 4;
        QTest::newRow("or") << QStringLiteral("or") << 5;
        QTest::newRow("case name connection") << QStringLiteral("connection") << -1;
        QTest::newRow("Ping") << QStringLiteral("Ping") << -1;
        QTest::newRow("PING") << QStringLiteral("PING") << -1;
        QTest::newRow("or with blank") << QStringLiteral("or ") << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    // Checks both directions: the text decodes to the expected case, and rawValue of that case
    // gives back the same text, so the two mappings stay inverse.
    void conditionTypeRawValues()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        const std::optional<FingerprintConditionType> decoded = fingerprintConditionTypeFromRawValue(text);
        if (type < 0) {
            QVERIFY(!decoded);
            return;
        }
        QCOMPARE(decoded, static_cast<FingerprintConditionType>(type));
        QCOMPARE(rawValue(*decoded), text);
    }

    // Equality and hashing use only the rule name, so a rule with conditions equals one without,
    // and a QSet keeps just one of them; the last check shows the name comparison is
    // case-sensitive.
    void rulesAreEqualByNameAlone()
    {
        const FingerprintRule a { QStringLiteral("Office"), { pingCondition(QStringLiteral("10.0.0.1")) } };
        const FingerprintRule b { QStringLiteral("Office"), {} };
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE((QSet<FingerprintRule> { a, b }).size(), 1);
        QVERIFY(a != (FingerprintRule { QStringLiteral("office"), a.conditions }));
    }

    // Nested rules inside an or-group compare by name alone, so different ping addresses still
    // give equal conditions with equal hashes, while a different nested name, an empty rule list
    // or a flipped inverted flag each make them unequal.
    void conditionsCompareNestedRulesByName()
    {
        const FingerprintCondition a
            = orOf({ { QStringLiteral("Lab"), { pingCondition(QStringLiteral("10.0.0.1")) } } });
        const FingerprintCondition b
            = orOf({ { QStringLiteral("Lab"), { pingCondition(QStringLiteral("10.9.9.9")) } } });
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));

        QVERIFY(a != orOf({ { QStringLiteral("Lab 2"), {} } }));
        QVERIFY(a != orOf({}));
        FingerprintCondition inverted = a;
        inverted.inverted = true;
        QVERIFY(a != inverted);
    }

    // Arguments compare as an ordered list, so the same two arguments swapped make a different
    // condition; the type is part of equality too.
    void conditionArgumentsCompareInOrder()
    {
        const FingerprintConditionArgument host { QStringLiteral("hostport"), QStringLiteral("h:22") };
        const FingerprintConditionArgument match { QStringLiteral("match"), QStringLiteral("SSH") };
        const FingerprintCondition a { FingerprintConditionType::connection, { host, match }, {}, false };
        const FingerprintCondition b { FingerprintConditionType::connection, { match, host }, {}, false };
        QVERIFY(a != b);
        QCOMPARE(
            a, (FingerprintCondition { FingerprintConditionType::connection, { host, match }, {}, false }));
        QVERIFY(
            a != (FingerprintCondition { FingerprintConditionType::webContent, { host, match }, {}, false }));
    }

    // An absent optional and an empty string stay distinct in equality; the hash of a copy matches
    // the original's.
    void absentOptionalDiffersFromEmptyText()
    {
        const LocationPoint absent { QStringLiteral("loc"), QStringLiteral("lvl"), std::nullopt,
            std::nullopt };
        const LocationPoint empty { QStringLiteral("loc"), QStringLiteral("lvl"), std::nullopt, QString() };
        QVERIFY(absent != empty);
        QCOMPARE(
            empty, (LocationPoint { QStringLiteral("loc"), QStringLiteral("lvl"), std::nullopt, QString() }));
        QCOMPARE(qHash(absent), qHash(LocationPoint(absent)));
    }

    // Equality and hashing treat canonically equivalent text as equal, which is checked for rule
    // names, location point fields and condition argument values alike.
    void canonicallyEquivalentTextsAreEqual()
    {
        const FingerprintRule composedRule { composedCafe, {} };
        const FingerprintRule decomposedRule { decomposedCafe, {} };
        QCOMPARE(composedRule, decomposedRule);
        QCOMPARE(qHash(composedRule), qHash(decomposedRule));

        const LocationPoint composedPoint { composedCafe, std::nullopt, composedCafe, std::nullopt };
        const LocationPoint decomposedPoint { decomposedCafe, std::nullopt, decomposedCafe, std::nullopt };
        QCOMPARE(composedPoint, decomposedPoint);
        QCOMPARE(qHash(composedPoint), qHash(decomposedPoint));

        const FingerprintCondition composedCondition = pingCondition(composedCafe);
        const FingerprintCondition decomposedCondition = pingCondition(decomposedCafe);
        QCOMPARE(composedCondition, decomposedCondition);
        QCOMPARE(qHash(composedCondition), qHash(decomposedCondition));
    }

    // id() gives back the first constructor value.
    void fingerprintIdentityIsItsId()
    {
        const Fingerprint fingerprint { QStringLiteral("hq-floor-2"), QStringLiteral("Head office"),
            { QStringLiteral("loc-hq"), std::nullopt, std::nullopt, std::nullopt }, {} };
        QCOMPARE(fingerprint.id(), QStringLiteral("hq-floor-2"));
    }
};

ONDREL_TEST(FingerprintEqualityTest)
#include "tst_FingerprintEquality.moc"
