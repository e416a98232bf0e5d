// SPDX-License-Identifier: MIT
#include <QTest>
#include <QTimeZone>

#include "app/views/RelativeTime.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

// Checks RelativeTime::text against a table: text_data pairs a number of seconds with the phrase
// expected, and text places the event that many seconds before a fixed noon in UTC. The rows
// expect at most two units with smaller remainders dropped, and a negative gap, an event after the
// reference time, to read as "in ...".
class RelativeTimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same second") << qint64(0) << u"now"_s;
        QTest::newRow("seconds") << qint64(59) << u"59 sec ago"_s;
        QTest::newRow("whole minute") << qint64(60) << u"1 min ago"_s;
        QTest::newRow("minutes and seconds") << qint64(3599) << u"59 min, 59 sec ago"_s;
        QTest::newRow("hours and minutes") << qint64(3600 + 120 + 5) << u"1 hr, 2 min ago"_s;
        QTest::newRow("one day") << qint64(86400 + 59) << u"1 day ago"_s;
        QTest::newRow("days and hours") << qint64(3 * 86400 + 7200) << u"3 days, 2 hr ago"_s;
        QTest::newRow("a clock set back: ahead") << qint64(-90) << u"in 1 min, 30 sec"_s;
    }

    void text()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        // A fixed instant in UTC keeps the expected text free of the machine's own clock and time
        // zone.
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(RelativeTime::text(now.addSecs(-secondsAgo), now), expected);
    }
};

ONDREL_TEST(RelativeTimeTest)
#include "tst_RelativeTime.moc"
