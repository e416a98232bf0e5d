// SPDX-License-Identifier: MIT
#include <QTest>
#include <QTimeZone>

#include "support/TestRegistry.h"
#include "wire/IsoDate.h"
#include "wire/JsonEncodeError.h"

using namespace ondrel;

// Checks the ISO 8601 text forms both ways: writing in UTC with or without milliseconds, and
// strict reading of each form.
class IsoDateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatTruncatesToWholeSecondsInUtc_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("expected");
        // The 789 ms are cut off, not rounded up to the next second.
        QTest::newRow("fraction dropped") << QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789),
            QTimeZone::utc()) << QStringLiteral("2024-05-01T12:34:56Z");
        // QTimeZone(7200) is a fixed +02:00 offset, so 10:15:00.750 local is written as 08:15:00Z,
        // with the 750 ms dropped.
        QTest::newRow("other zone") << QDateTime(QDate(2025, 3, 1), QTime(10, 15, 0, 750), QTimeZone(7200))
                                    << QStringLiteral("2025-03-01T08:15:00Z");
        // -1500 ms is 23:59:58.500 on the last day of 1969; the text shows :58, so the seconds are
        // cut toward the earlier moment, not toward zero, which would give :59.
        QTest::newRow("before 1970") << QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc())
                                     << QStringLiteral("1969-12-31T23:59:58Z");
    }

    void formatTruncatesToWholeSecondsInUtc()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, expected);
        QCOMPARE(IsoDate::formatWholeSeconds(moment), expected);
    }

    // Milliseconds are always written as three digits: 7 ms becomes ".007". Reading the written
    // text gives back the same moment, milliseconds included.
    void formatWithFractionWritesMillisecondsInUtc()
    {
        QCOMPARE(
            IsoDate::formatWithFraction(QDateTime(QDate(2025, 3, 1), QTime(10, 15, 0, 7), QTimeZone(7200))),
            QStringLiteral("2025-03-01T08:15:00.007Z"));
        const QDateTime moment(QDate(2024, 5, 1), QTime(12, 34, 56, 789), QTimeZone::utc());
        QCOMPARE(IsoDate::parseWithFraction(IsoDate::formatWithFraction(moment)), moment);
    }

    // Moments outside four-digit years, or not set at all, have no text form, so both writers
    // throw.
    void momentsWithoutATextFormAreNotWritten_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::newRow("not set") << QDateTime();
        // Qt has no year 0, so QDate(-1, ...) is the year just before year 1.
        QTest::newRow("before year 1") << QDateTime(QDate(-1, 12, 31), QTime(23, 0), QTimeZone::utc());
        QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(1, 0), QTimeZone::utc());
    }

    void momentsWithoutATextFormAreNotWritten()
    {
        QFETCH(QDateTime, moment);
        QVERIFY_THROWS_EXCEPTION(JsonEncodeError, IsoDate::formatWholeSeconds(moment));
        QVERIFY_THROWS_EXCEPTION(JsonEncodeError, IsoDate::formatWithFraction(moment));
    }

    void parseWholeSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs"); // -1: rejected
        // 1714566896000 ms is 2024-05-01T12:34:56Z; the +02:00 row names the same instant.
        QTest::newRow("Z") << QStringLiteral("2024-05-01T12:34:56Z") << 1714566896000LL;
        QTest::newRow("offset") << QStringLiteral("2024-05-01T14:34:56+02:00") << 1714566896000LL;
        // Offsets up to 23:59 are read: 23 h 59 min is 86340000 ms, taken off the local time to
        // get UTC.
        QTest::newRow("offset beyond 14 hours")
            << QStringLiteral("2024-05-01T12:34:56+23:59") << 1714566896000LL - 86340000LL;
        // Offset hours must stay below 24 and minutes below 60.
        QTest::newRow("offset of 24 hours") << QStringLiteral("2024-05-01T12:34:56-24:00") << -1LL;
        QTest::newRow("offset of 60 minutes") << QStringLiteral("2024-05-01T12:34:56+01:60") << -1LL;
        // The whole-seconds reader refuses any fraction, a missing zone, a blank for T, an offset
        // without its colon and a lower-case z.
        QTest::newRow("fraction") << QStringLiteral("2024-05-01T12:34:56.5Z") << -1LL;
        QTest::newRow("no zone") << QStringLiteral("2024-05-01T12:34:56") << -1LL;
        QTest::newRow("blank for T") << QStringLiteral("2024-05-01 12:34:56Z") << -1LL;
        QTest::newRow("+0200") << QStringLiteral("2024-05-01T12:34:56+0200") << -1LL;
        QTest::newRow("lower z") << QStringLiteral("2024-05-01T12:34:56z") << -1LL;
        QTest::newRow("date only") << QStringLiteral("2024-05-01") << -1LL;
        QTest::newRow("month 13") << QStringLiteral("2024-13-01T00:00:00Z") << -1LL;
        QTest::newRow("hour 24") << QStringLiteral("2024-05-01T24:00:00Z") << -1LL;
        // Nothing may follow the zone, not even white space.
        QTest::newRow("trailing blank") << QStringLiteral("2024-05-01T12:34:56Z ") << -1LL;
        QTest::newRow("trailing line feed") << QStringLiteral("2024-05-01T12:34:56Z\n") << -1LL;
        QTest::newRow("empty") << QString() << -1LL;
        // The first and last seconds of four-digit years bound what can be read.
        QTest::newRow("first second of year 1")
            << QStringLiteral("0001-01-01T00:00:00Z") << -62135596800000LL;
        QTest::newRow("last second of year 9999")
            << QStringLiteral("9999-12-31T23:59:59Z") << 253402300799000LL;
        // The range applies to the UTC instant: 00:30 at +01:00 on 1 January of year 1 is 23:30Z
        // in year 0, and 23:30 at -01:00 in year 9999 is 00:30Z in year 10000, so both are
        // refused.
        QTest::newRow("year 1 east of UTC: year 0") << QStringLiteral("0001-01-01T00:30:00+01:00") << -1LL;
        QTest::newRow("year 9999 west of UTC: year 10000")
            << QStringLiteral("9999-12-31T23:30:00-01:00") << -1LL;
    }

    void parseWholeSeconds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        const std::optional<QDateTime> parsed = IsoDate::parseWholeSeconds(text);
        QCOMPARE(parsed.has_value(), msecs != -1);
        if (parsed) {
            // Each accepted text must survive being written and read again as the same instant.
            QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
            // Whatever is read can be written and read again.
            QCOMPARE(IsoDate::parseWholeSeconds(IsoDate::formatWholeSeconds(*parsed)), parsed);
        }
    }

    void parseWithFraction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs");
        // The fraction may have any number of digits. ".123456" keeps only 123 ms, and 13:34:56 at
        // +01:00 is 12:34:56Z.
        QTest::newRow("millis Z") << QStringLiteral("2024-05-01T12:34:56.789Z") << 1714566896789LL;
        QTest::newRow("one digit") << QStringLiteral("2024-05-01T12:34:56.5Z") << 1714566896500LL;
        QTest::newRow("micros offset")
            << QStringLiteral("2024-05-01T13:34:56.123456+01:00") << 1714566896123LL;
        // This reader needs a fraction of at least one digit after a point; whole seconds, ".Z"
        // and a comma are refused.
        QTest::newRow("whole seconds") << QStringLiteral("2024-05-01T12:34:56Z") << -1LL;
        QTest::newRow("empty fraction") << QStringLiteral("2024-05-01T12:34:56.Z") << -1LL;
        QTest::newRow("no zone") << QStringLiteral("2024-05-01T12:34:56.789") << -1LL;
        QTest::newRow("comma") << QStringLiteral("2024-05-01T12:34:56,789Z") << -1LL;
        QTest::newRow("trailing line feed") << QStringLiteral("2024-05-01T12:34:56.789Z\n") << -1LL;
        // 00:00:00.5 at +00:01 is 23:59:00.5Z on the last day of year 0, outside the range.
        QTest::newRow("year 1 east of UTC: year 0") << QStringLiteral("0001-01-01T00:00:00.5+00:01") << -1LL;
    }

    void parseWithFraction()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        const std::optional<QDateTime> parsed = IsoDate::parseWithFraction(text);
        QCOMPARE(parsed.has_value(), msecs != -1);
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
    }
};

ONDREL_TEST(IsoDateTest)
#include "tst_IsoDate.moc"
