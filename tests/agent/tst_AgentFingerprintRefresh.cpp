// SPDX-License-Identifier: MIT
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "platform/AgentCheckinRequest.h"
#include "support/HttpResponder.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QList<test::PlaceRange> hq { { u"hq"_s, u"10.1.0.0/16"_s } };

// Parses the body of the most recent /check-in call the platform double recorded and returns its
// fingerprintVersion, or -1 when no check-in went out, so a test can see which file version the
// Agent last reported.
qint64 lastCheckinVersion(const test::AgentFixture &f)
{
    const QList<test::PlatformDouble::Call> checkins = f.platform.calls(u"/check-in"_s);
    return checkins.isEmpty() ? -1
                              : AgentCheckinRequest::fromJsonBytes(checkins.last().body).fingerprintVersion;
}

} // namespace

class AgentFingerprintRefreshTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Row pairs show where the cut lies: an expiry 60 s in the past still counts as usable and 61
    // s asks for a new URL. A missing URL asks even with an hour left, and a missing expiry always
    // asks. The ±4'000'000'000'000 offsets check that values that large still follow the same
    // rule.
    void requestNewUrl_data()
    {
        QTest::addColumn<bool>("urlStored");
        QTest::addColumn<std::optional<qint64>>("expiryOffset"); // seconds from now; none: no expiry stored
        QTest::addColumn<bool>("requestsNewUrl");

        QTest::newRow("no URL") << false << std::optional<qint64>(3600) << true;
        QTest::newRow("expires in an hour") << true << std::optional<qint64>(3600) << false;
        QTest::newRow("expired 30 s ago") << true << std::optional<qint64>(-30) << false;
        QTest::newRow("expired 60 s ago") << true << std::optional<qint64>(-60) << false;
        QTest::newRow("expired 61 s ago") << true << std::optional<qint64>(-61) << true;
        QTest::newRow("no expiry") << true << std::optional<qint64>() << true;
        QTest::newRow("expiry far in the past") << true << std::optional<qint64>(-4'000'000'000'000) << true;
        QTest::newRow("expiry far in the future")
            << true << std::optional<qint64>(4'000'000'000'000) << false;
    }

    void requestNewUrl()
    {
        QFETCH(bool, urlStored);
        QFETCH(std::optional<qint64>, expiryOffset);
        QFETCH(bool, requestsNewUrl);

        test::AgentFixture f;
        QJsonObject defaults = f.environment.readDefaults();
        // Whatever expiry the fixture's defaults hold is dropped first, so the "no expiry" row
        // really stores none and the other rows store only the offset they name.
        defaults.remove(u"fingerprintExpiry"_s);
        if (!urlStored)
            defaults.remove(u"fingerprintURL"_s);
        // referenceSeconds turns the offset into an absolute time from the fixture's reference, so
        // -61 means one second past the 60-second allowance.
        if (expiryOffset)
            defaults.insert(u"fingerprintExpiry"_s, f.referenceSeconds(*expiryOffset));
        f.environment.writeDefaults(defaults);
        QCOMPARE(f.agent->requestNewUrl(), requestsNewUrl);
    }

    // A served file is installed only when its version is strictly greater than the loaded one. No
    // loaded file behaves like version 0, so serving 0 changes nothing and serving 1 installs.
    void installRule_data()
    {
        QTest::addColumn<std::optional<qint64>>("loaded");
        QTest::addColumn<qint64>("served");
        QTest::addColumn<bool>("installs");

        QTest::newRow("none loaded, version 0") << std::optional<qint64>() << qint64(0) << false;
        QTest::newRow("none loaded, version 1") << std::optional<qint64>() << qint64(1) << true;
        QTest::newRow("7 loaded, 8 served") << std::optional<qint64>(7) << qint64(8) << true;
        QTest::newRow("7 loaded, 7 served") << std::optional<qint64>(7) << qint64(7) << false;
        QTest::newRow("7 loaded, 6 served") << std::optional<qint64>(7) << qint64(6) << false;
    }

    // Only a newer file is installed; the platform then hears its version, and a snapshot is asked for.
    void installRule()
    {
        QFETCH(std::optional<qint64>, loaded);
        QFETCH(qint64, served);
        QFETCH(bool, installs);

        test::AgentFixtureOptions options;
        // The loaded file goes in through the options before construction; the QCOMPARE after
        // start confirms the Agent really holds it, or holds nothing for the rows without one.
        if (loaded)
            options.fingerprintFile = test::fingerprintFileJson(*loaded, hq);
        test::AgentFixture f(options);
        f.start();
        QCOMPARE(f.agent->fingerprintFile().has_value(), loaded.has_value());
        // Records are cleared after start so the log lines, check-ins and snapshot requests
        // counted below come from this one check only.
        f.clearRecords();

        // The file is served with the entity tag "v2", written in its quoted HTTP form.
        f.platform.setFingerprintFile(test::fingerprintFileJson(served, hq), QByteArrayLiteral("\"v2\""));
        f.agent->fingerprintCheck();
        f.settle();

        // With no file installed this is nullopt, which is what the "none loaded" rows expect to
        // stay when nothing installs.
        const std::optional<qint64> version = f.agent->fingerprintFile()
            ? std::optional(f.agent->fingerprintFile()->fingerprintVersion)
            : std::nullopt;
        QCOMPARE(version, installs ? std::optional(served) : loaded);
        QCOMPARE(f.lines().contains(u"D Installing new fingerprint file"_s), installs);
        // A check-in follows only an install, and it carries the newly installed version rather
        // than the old one.
        QCOMPARE(f.platform.calls(u"/check-in"_s).size(), installs ? 1 : 0);
        if (installs)
            QCOMPARE(lastCheckinVersion(f), served);
        QCOMPARE(f.snapshotRequests(), installs ? 1 : 0);
    }

    // A forbidden download drops the URL, so the next check asks the platform for a new one.
    void forbiddenDownload()
    {
        test::AgentFixtureOptions options;
        // Version 3 is loaded first so the test can show that the 403 leaves the file in use
        // untouched.
        options.fingerprintFile = test::fingerprintFileJson(3, hq);
        test::AgentFixture f(options);
        f.start();
        f.clearRecords();
        f.platform.setFingerprintForbidden(true);
        f.agent->fingerprintCheck();
        f.settle();

        // The 403 yields exactly one log line, naming the status and the URL that refused.
        QCOMPARE(f.lines(),
            QStringList { u"E HTTP error checking fingerprint eTag status 403 from "_s
                + f.platform.fingerprintFileUrl().toString() });
        const QJsonObject defaults = f.environment.readDefaults();
        QVERIFY(!defaults.contains(u"fingerprintURL"_s));
        // The expiry is kept as 0 rather than removed, and together with the missing URL it makes
        // requestNewUrl() true.
        QCOMPARE(defaults.value(u"fingerprintExpiry"_s).toInteger(), 0);
        QCOMPARE(f.agent->fingerprintFile()->fingerprintVersion, 3);
        QVERIFY(f.agent->requestNewUrl());

        // From now on the check-in hands back the same file URL with an hour of validity, so the
        // next check can download again.
        f.platform.setAnswer(u"/check-in"_s,
            { 200,
                uR"({"enableDebug":false,"fingerprintFileUrl":"%1","urlExpiresAt":%2})"_s
                    .arg(f.platform.fingerprintFileUrl().toString())
                    .arg(f.referenceSeconds(3600))
                    .toUtf8() });
        f.platform.setFingerprintForbidden(false);
        f.clearRecords();
        // This check has no URL, so it first checks in with requestNewUrl set, stores the URL it
        // gets back, and then downloads once. The file it gets is still version 3, so nothing
        // installs and no snapshot is asked for.
        f.agent->fingerprintCheck();
        f.settle();
        const QList<test::PlatformDouble::Call> checkins = f.platform.calls(u"/check-in"_s);
        QCOMPARE(checkins.size(), 1);
        QCOMPARE(AgentCheckinRequest::fromJsonBytes(checkins.first().body).requestNewUrl, true);
        QCOMPARE(f.environment.readDefaults().value(u"fingerprintURL"_s).toString(),
            f.platform.fingerprintFileUrl().toString());
        // The same file again, not newer than the loaded one.
        QCOMPARE(f.platform.calls(f.platform.fingerprintFileUrl().path()).size(), 1);
        QCOMPARE(f.agent->fingerprintFile()->fingerprintVersion, 3);
        QCOMPARE(f.snapshotRequests(), 0);
    }

    // With no disk copy possible the download is used all the same, the failure reaches the
    // uploaded log, and the next check downloads in full rather than revalidating a copy
    // that is not there.
    void unwritableDataFolderStillInstallsTheDownload()
    {
        test::AgentFixtureOptions options;
        options.fingerprintFile = test::fingerprintFileJson(3, hq);
        test::AgentFixture f(options);
        // A plain file takes the data folder's path, so creating the folder fails and the
        // fingerprint file cannot be saved.
        QFile blocker(f.environment.dataHome() + u"/ondrel-agent"_s); // a file where the folder goes
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.start();

        // The download is installed from memory all the same, and the start-up check-in already
        // reports version 3.
        QVERIFY(f.agent->fingerprintFile());
        QCOMPARE(f.agent->fingerprintFile()->fingerprintVersion, 3);
        QCOMPARE(lastCheckinVersion(f), 3);
        // Exactly one save error, naming the fingerprintFile.json target.
        const QStringList saveErrors = f.lines().filter(u"E Error saving fingerprint file "_s);
        QCOMPARE(saveErrors.size(), 1);
        QVERIFY(saveErrors.first().contains(u"fingerprintFile.json"_s));
        // The save failure is not reported at critical level under the FingerprintFileClient
        // category; it appears only as the line checked above.
        QCOMPARE(f.log.messages(u"FingerprintFileClient"_s, QtCriticalMsg), QStringList());
        // No ETag is stored, since no copy on disk matches it.
        QVERIFY(!f.environment.readDefaults().contains(u"fingerprintETag"_s));

        f.clearRecords();
        f.agent->fingerprintCheck();
        f.settle();
        const QList<test::PlatformDouble::Call> downloads
            = f.platform.calls(f.platform.fingerprintFileUrl().path());
        QCOMPARE(downloads.size(), 1);
        // The second check sends no If-None-Match header, so it is a full download and not a
        // revalidation.
        QVERIFY(downloads.first().headerValues("if-none-match").isEmpty());
        QCOMPARE(f.agent->fingerprintFile()->fingerprintVersion, 3);
    }

    // A check-in that stores a new URL while the old one's download is under way: the old
    // URL's 403 must not take the new one with it.
    void forbiddenDownloadKeepsAUrlStoredMeanwhile()
    {
        test::AgentFixture f;
        f.start();
        // A bare TCP server whose handler keeps the connection and collects its request bytes, so
        // the test decides when the old URL's answer arrives.
        QTcpServer oldHost; // answers the old URL's download only when told to
        QVERIFY(oldHost.listen(QHostAddress::LocalHost));
        QTcpSocket *download = nullptr;
        QByteArray request;
        connect(&oldHost, &QTcpServer::newConnection, &oldHost, [&] {
            download = oldHost.nextPendingConnection();
            connect(download, &QTcpSocket::readyRead, download, [&] { request += download->readAll(); });
        });
        // The stored URL points at that server, so the fingerprint check downloads from it.
        const QString oldUrl = u"http://127.0.0.1:%1/old.json"_s.arg(oldHost.serverPort());
        QJsonObject defaults = f.environment.readDefaults();
        defaults.insert(u"fingerprintURL"_s, oldUrl);
        f.environment.writeDefaults(defaults);
        const qint64 newExpiry = f.referenceSeconds(3600);
        f.platform.setAnswer(u"/check-in"_s,
            { 200,
                uR"({"enableDebug":false,"fingerprintFileUrl":"%1","urlExpiresAt":%2})"_s
                    .arg(f.platform.fingerprintFileUrl().toString())
                    .arg(newExpiry)
                    .toUtf8() });

        f.agent->fingerprintCheck();
        // A blank line ends the HTTP request headers, so once it has arrived the download is in
        // flight and waiting for an answer.
        QTRY_VERIFY_WITH_TIMEOUT(request.contains("\r\n\r\n"), test::kStateWaitMs);
        // This check-in runs while the download still waits, storing the platform's file URL and
        // an expiry an hour ahead; the QCOMPARE below confirms the new URL is stored before the
        // 403 is sent.
        f.agent->checkin();
        QTRY_VERIFY_WITH_TIMEOUT(!f.agent->isCheckinRunning(), test::kStateWaitMs);
        QCOMPARE(f.environment.readDefaults().value(u"fingerprintURL"_s).toString(),
            f.platform.fingerprintFileUrl().toString());
        // Only now does the old URL answer 403 and close.
        download->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        f.settle();

        // The error names the old URL, yet the URL and expiry stored meanwhile both stay and no
        // new URL is asked for, so the 403 cleared only what belonged to the old download.
        QVERIFY(f.lines().contains(u"E HTTP error checking fingerprint eTag status 403 from "_s + oldUrl));
        defaults = f.environment.readDefaults();
        QCOMPARE(defaults.value(u"fingerprintURL"_s).toString(), f.platform.fingerprintFileUrl().toString());
        QCOMPARE(defaults.value(u"fingerprintExpiry"_s).toInteger(), newExpiry);
        QVERIFY(!f.agent->requestNewUrl());
    }

    void otherFailures_data()
    {
        QTest::addColumn<QString>("storedUrl");
        QTest::addColumn<QString>("description");

        // An empty description means the error text is not compared exactly, only required to
        // start with the eTag error prefix.
        QTest::newRow("stored URL is no URL") << u"not a url"_s << u"urlError"_s;
        QTest::newRow("connection dropped") << u"DROP"_s << QString();
    }

    // Failures other than an HTTP answer leave the stored URL for the next round.
    void otherFailures()
    {
        QFETCH(QString, storedUrl);
        QFETCH(QString, description);

        // A responder that drops every connection without answering, giving a transport failure
        // instead of an HTTP status.
        test::HttpResponder dropping;
        dropping.answerAll(test::HttpAnswer::drop());
        // replace turns the "DROP" row into this responder's URL and leaves the other row's text
        // as it is.
        storedUrl.replace(u"DROP"_s, dropping.url(u"/file.json"_s).toString());
        test::AgentFixture f;
        QJsonObject defaults = f.environment.readDefaults();
        defaults.insert(u"fingerprintURL"_s, storedUrl);
        f.environment.writeDefaults(defaults);
        f.start();

        const QStringList errors = f.lines().filter(u"E Error checking fingerprint eTag "_s);
        QVERIFY(!errors.isEmpty());
        if (!description.isEmpty())
            QCOMPARE(errors.first(), u"E Error checking fingerprint eTag "_s + description);
        // mid(2) strips the level letter and space ("E "), so the same text must also reach the
        // Agent category at critical level.
        QVERIFY(f.log.messages(u"Agent"_s, QtCriticalMsg).contains(errors.first().mid(2)));
        // Unlike a 403, these failures keep the stored URL, and no file is installed.
        QCOMPARE(f.environment.readDefaults().value(u"fingerprintURL"_s).toString(), storedUrl);
        QCOMPARE(f.agent->fingerprintFile(), std::nullopt);
    }

    // With no stored URL, a fingerprint check must first check in. Holding the keychain stalls
    // that check-in on the secret, so the first check is still running when the second call
    // arrives. After release exactly one check-in shows the second call started nothing.
    void oneFingerprintCheckAtATime()
    {
        test::AgentFixtureOptions options;
        options.storedFingerprintUrl = false;
        test::AgentFixture f(options);
        f.start();
        f.platform.clearCalls();
        f.keychain->hold = Wakeup(); // the task's check-in waits for the secret
        f.agent->fingerprintCheck();
        QVERIFY(f.agent->isFingerprintCheckRunning());
        f.agent->fingerprintCheck();
        f.keychain->release();
        f.settle();
        QCOMPARE(f.platform.calls(u"/check-in"_s).size(), 1);
    }
};

ONDREL_TEST(AgentFingerprintRefreshTest)
#include "tst_AgentFingerprintRefresh.moc"
