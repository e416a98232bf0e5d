// SPDX-License-Identifier: MIT
// The agent core as a whole, against the platform double on loopback: from a first start
// with nothing but the endpoint and the registration key to a presence report, a log
// upload and the fingerprint file's refresh after a refused download.
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "logging/AgentLogRequest.h"
#include "platform/AgentCheckinRequest.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class AgentEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartToPresenceAndRefresh()
    {
        test::AgentFixtureOptions options;
        options.registered = false;
        options.storedFingerprintUrl = false;
        options.fingerprintFile = test::fingerprintFileJson(4, { { u"hq"_s, u"10.1.0.0/16"_s } });
        options.scanOutput = test::displayLine(u"Office Screen"_s, u"D1"_s);
        options.networkDebounce = 0ms;
        options.intervals.displayDebounce = 0ms;
        test::AgentFixture f(options);
        f.environment.writeDefaults({}); // nothing stored yet: no identifier, not registered
        f.networkState->addresses = { { AddressType::IPv4, u"eth0"_s, u"10.1.2.3"_s } };
        const QString fileUrl = f.platform.fingerprintFileUrl().toString();
        const QByteArray answer
            = u"{\"enableDebug\":false,\"reportSerials\":true,\"fingerprintFileUrl\":\"%1\","
              "\"urlExpiresAt\":%2}"_s.arg(fileUrl)
                  .arg(f.referenceSeconds(3600))
                  .toUtf8();
        f.platform.setAnswer(u"/check-in"_s, { 200, answer });

        // Start: one registration, a check-in that hands out the URL, the download and its install.
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(f.agent->fingerprintFile(), test::kStateWaitMs);
        f.settle();
        QCOMPARE(f.platform.calls(u"/registration"_s).size(), 1);
        QCOMPARE(f.platform.calls(u"/complete-registration"_s).size(), 1);
        const QString agentId = f.environment.readDefaults().value(u"agentID"_s).toString();
        QCOMPARE(agentId.size(), 36);
        QCOMPARE(f.agent->fingerprintFile()->fingerprintVersion, 4);
        const QList<test::PlatformDouble::Call> checkins = f.platform.calls(u"/check-in"_s);
        QVERIFY(checkins.size() >= 2);
        QCOMPARE(AgentCheckinRequest::fromJsonBytes(checkins.first().body).fingerprintVersion, 0);
        QCOMPARE(AgentCheckinRequest::fromJsonBytes(checkins.last().body).fingerprintVersion, 4);
        QCOMPARE(f.platform.calls(QUrl(fileUrl).path()).size(), 1);

        // The serial from the display scan waits; snapshots are skipped until the first click,
        // and then the time-of-day check asks for one.
        test::drainEvents();
        QVERIFY(f.agent->context());
        QCOMPARE(f.agent->context()->externalIPv4, std::nullopt);
        QCOMPARE(f.agent->unreportedPeripherals().size(), 1);
        QCOMPARE(f.presenceReports().size(), 0);
        f.click();
        f.agent->timeOfDayCheck();
        QTRY_COMPARE_WITH_TIMEOUT(f.presenceReports().size(), 1, test::kStateWaitMs);
        const AgentPresenceRequest report = f.presenceReports().first();
        QCOMPARE(report.fingerprintId, std::optional(u"hq"_s));
        QCOMPARE(report.fingerprintVersion, 4);
        QCOMPARE(report.serialNumbers, std::optional(QStringList { u"D1"_s }));
        QCOMPARE(f.platform.calls(u"/presence"_s).first().path, u"/api/"_s + agentId + u"/presence"_s);
        QTRY_COMPARE_WITH_TIMEOUT(
            f.agent->unreportedPeripherals(), QList<PeripheralInfo>(), test::kStateWaitMs);
        QVERIFY(f.agent->fingerprint());
        QCOMPARE(f.agent->fingerprint()->fingerprintId, u"hq"_s);

        // The buffered records go out through the log upload.
        f.clock->advance(5s);
        QTRY_VERIFY_WITH_TIMEOUT(!f.platform.calls(u"/log"_s).isEmpty(), test::kStateWaitMs);
        const AgentLogRequest logs = AgentLogRequest::fromJson(f.platform.calls(u"/log"_s).first().json());
        QVERIFY(!logs.logMessages.isEmpty());

        // A refused download drops the URL; the next check asks for a new one and downloads
        // in full; the one after that is answered 304 and served from the disk copy.
        f.platform.setFingerprintForbidden(true);
        f.agent->fingerprintCheck();
        f.settle();
        QVERIFY(!f.environment.readDefaults().contains(u"fingerprintURL"_s));
        f.platform.setFingerprintForbidden(false);
        f.agent->fingerprintCheck();
        f.settle();
        QCOMPARE(
            AgentCheckinRequest::fromJsonBytes(f.platform.calls(u"/check-in"_s).last().body).requestNewUrl,
            true);
        QCOMPARE(f.environment.readDefaults().value(u"fingerprintURL"_s).toString(), fileUrl);
        f.agent->fingerprintCheck();
        f.settle();
        const QList<test::PlatformDouble::Call> downloads = f.platform.calls(QUrl(fileUrl).path());
        QCOMPARE(downloads.size(), 4);
        QCOMPARE(downloads.last().header("if-none-match"), QByteArrayLiteral("\"v1\""));
        QCOMPARE(f.agent->fingerprintFile()->fingerprintVersion, 4);

        QCOMPARE(f.presenceReports().size(), 1);
        for (const test::PlatformDouble::Call &call : f.platform.calls())
            QVERIFY2(call.problems.isEmpty(), qPrintable(call.path + u": "_s + call.problems.join(u"; "_s)));
        QCOMPARE(f.recordingReporter.messages(),
            QStringList { u"Unable to check in - Missing secret,or endpoint or registration key - "_s
                + f.platform.endpoint().toString() + u" or <set>"_s });
        QCOMPARE(f.lines().filter(QRegularExpression(u"^E "_s)),
            QStringList { u"E HTTP error checking fingerprint eTag status 403 from "_s + fileUrl });
    }
};

ONDREL_TEST(AgentEndToEndTest)
#include "tst_AgentEndToEnd.moc"
