// SPDX-License-Identifier: MIT
// The presence decision over a loaded fingerprint file: which results are reported.
#include <QTest>

#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QList<test::PlaceRange> places { { u"hq"_s, u"10.1.0.0/16"_s }, { u"lab"_s, u"10.2.0.0/16"_s } };

NetworkContext at(const QString &place)
{
    if (place == QLatin1String("hq"))
        return test::AgentFixture::snapshot({ u"10.1.0.5"_s });
    if (place == QLatin1String("lab"))
        return test::AgentFixture::snapshot({ u"10.2.0.5"_s });
    return test::AgentFixture::snapshot({ u"192.168.1.5"_s });
}

test::AgentFixtureOptions withFile(const QList<test::PlaceRange> &fileRanges = places)
{
    test::AgentFixtureOptions options;
    options.fingerprintFile = test::fingerprintFileJson(3, fileRanges);
    return options;
}

/// Steps: "hq", "lab", "none" (a snapshot there), "serial" (a new display serial),
/// "day" (the next day, with a click), "refresh" (the menu's Refresh).
void run(test::AgentFixture &f, const QString &steps)
{
    int serials = 0;
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == QLatin1String("serial")) {
            const QString serial = u"S%1"_s.arg(++serials);
            f.agent->takePeripherals(
                f.agent->peripherals() << PeripheralInfo { serial, serial, u"display"_s });
        } else if (step == QLatin1String("day")) {
            f.clock->advance(24h);
            f.click();
        } else if (step == QLatin1String("refresh")) {
            f.agent->refresh();
        } else {
            f.handle(at(step));
        }
    }
}

QString idOf(const std::optional<QString> &id)
{
    return id.value_or(u"-"_s);
}

} // namespace

class AgentPresenceDecisionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decision_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("reports");
        QTest::addColumn<QString>("lastReported"); // fingerprint of the last report, "-" for none
        QTest::addColumn<QStringList>("lastSerials");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("line"); // written by the last step

        const QString unchanged = u"D Fingerprint is unchanged"_s;
        const QString foundNothing = u"D Found a matching fingerprint nil"_s;
        QTest::newRow("new match") << u"hq"_s << 1 << u"hq"_s << QStringList() << u"hq"_s
                                   << u"D Found a matching fingerprint hq"_s;
        QTest::newRow("same match again today")
            << u"hq hq"_s << 1 << u"hq"_s << QStringList() << u"hq"_s << unchanged;
        QTest::newRow("new serials make the same match count again")
            << u"hq serial hq"_s << 2 << u"hq"_s << QStringList { u"S1"_s } << u"hq"_s
            << u"D Found a matching fingerprint hq"_s;
        QTest::newRow("same match on the next day") << u"hq day hq"_s << 2 << u"hq"_s << QStringList()
                                                    << u"hq"_s << u"D Presence sent successfully"_s;
        QTest::newRow("other match") << u"hq lab"_s << 2 << u"lab"_s << QStringList() << u"lab"_s
                                     << u"D Found a matching fingerprint lab"_s;
        QTest::newRow("match gone") << u"hq none"_s << 1 << u"hq"_s << QStringList() << u"-"_s
                                    << foundNothing;
        QTest::newRow("match gone, serial waiting") // the new serial already cleared the match
            << u"hq serial none"_s << 2 << u"-"_s << QStringList { u"S1"_s } << u"-"_s << unchanged;
        QTest::newRow("nothing ever matched")
            << u"none"_s << 0 << u"-"_s << QStringList() << u"-"_s << foundNothing;
        QTest::newRow("nothing again after a report today")
            << u"serial none none"_s << 1 << u"-"_s << QStringList { u"S1"_s } << u"-"_s << unchanged;
        QTest::newRow("match with a waiting serial")
            << u"serial hq"_s << 1 << u"hq"_s << QStringList { u"S1"_s } << u"hq"_s
            << u"D Presence sent successfully"_s;
        QTest::newRow("match forgotten by Refresh") << u"hq refresh hq"_s << 2 << u"hq"_s << QStringList()
                                                    << u"hq"_s << u"D Presence sent successfully"_s;
    }

    void decision()
    {
        QFETCH(QString, steps);
        QFETCH(int, reports);
        QFETCH(QString, lastReported);
        QFETCH(QStringList, lastSerials);
        QFETCH(QString, remembered);
        QFETCH(QString, line);

        test::AgentFixture f(withFile());
        f.start();
        QVERIFY(f.agent->fingerprintFile());
        f.click();
        f.clearRecords();
        const qsizetype lastStep = steps.lastIndexOf(u' ');
        run(f, steps.left(lastStep < 0 ? 0 : lastStep));
        f.log.clear();
        run(f, steps.mid(lastStep + 1));

        const QList<AgentPresenceRequest> sent = f.presenceReports();
        QCOMPARE(sent.size(), reports);
        if (reports > 0) {
            const AgentPresenceRequest &last = sent.last();
            QCOMPARE(idOf(last.fingerprintId), lastReported);
            QCOMPARE(last.serialNumbers, std::optional(lastSerials));
            QCOMPARE(last.fingerprintVersion, 3);
            QCOMPARE(last.locationPoint.has_value(), lastReported != QLatin1String("-"));
            if (last.locationPoint)
                QCOMPARE(last.locationPoint->locationId, lastReported);
        }
        QCOMPARE(idOf(f.agent->fingerprint() ? std::optional(f.agent->fingerprint()->fingerprintId)
                                             : std::nullopt),
            remembered);
        QVERIFY2(f.lines().contains(line), qPrintable(f.lines().join(u'\n')));
        QCOMPARE(f.agent->unreportedPeripherals(), QList<PeripheralInfo>());
    }

    // A move that could not be reported is not remembered as reported: the next time-of-day
    // check asks for a snapshot, and the new place goes out rather than being suppressed.
    void failedReportOfAMoveIsRetried()
    {
        test::AgentFixture f(withFile());
        f.start();
        f.click();
        f.handle(at(u"hq"_s));
        f.platform.setAnswer(u"/presence"_s, { 503, QByteArrayLiteral("busy"), "text/plain" });
        f.handle(at(u"lab"_s));
        QCOMPARE(f.recordingReporter.messages(), QStringList { u"Error sending presence"_s });
        QCOMPARE(f.agent->fingerprint(), std::nullopt);
        QCOMPARE(f.agent->lastPresenceCheck(), std::nullopt);

        f.platform.setAnswer(u"/presence"_s, { 200, QByteArrayLiteral("{}") });
        f.clearRecords();
        f.agent->timeOfDayCheck();
        QCOMPARE(f.snapshotRequests(), 1);
        f.handle(at(u"lab"_s));
        QCOMPARE(f.presenceReports().size(), 1);
        QCOMPARE(f.presenceReports().first().fingerprintId, std::optional(u"lab"_s));
    }

    // An evaluation that fails counts as no match: waiting serials still go out.
    void failedEvaluation()
    {
        test::AgentFixture f(withFile({ { u"hq"_s, u"10.1.0.0/16"_s }, { u"broken"_s, u"10.3.0.0/33"_s } }));
        f.start();
        QVERIFY(f.agent->fingerprintFile());
        f.click();
        run(f, u"serial"_s);
        f.clearRecords();
        f.handle(at(u"hq"_s));

        QCOMPARE(f.recordingReporter.errors(),
            QList<ReportedError>({ { u"CIDRErrors"_s, u"invalidCIDR(\"33\")"_s } }));
        QVERIFY(f.lines().contains(u"E Error checking fingerprint invalidCIDR(\"33\")"_s));
        QCOMPARE(f.agent->fingerprint(), std::nullopt);
        QCOMPARE(f.presenceReports().size(), 1);
        QCOMPARE(f.presenceReports().first().fingerprintId, std::nullopt);
        QCOMPARE(f.presenceReports().first().serialNumbers, std::optional(QStringList { u"S1"_s }));
    }
};

ONDREL_TEST(AgentPresenceDecisionTest)
#include "tst_AgentPresenceDecision.moc"
