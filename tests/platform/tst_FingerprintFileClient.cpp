// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "os/FifoWatchdog.h"
#include "platform/FingerprintFileClient.h"
#include "platform/FingerprintFileError.h"
#include "platform/OndrelClientError.h"
#include "platform/TransportError.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/LogCapture.h"
#include "support/PlatformDouble.h"
#include "support/ScopedUmask.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"

using namespace ondrel;
using test::PlatformDouble;

namespace {

// 64 KiB, 65536 bytes: the body cap handed to the client. Rows that pad by this many bytes are
// always over it.
constexpr qint64 testBodyCap = 64 * 1024;

// A file with one fingerprint, rule and condition. createdAt is inserted as given, and withVersion
// false drops the version key: fileJson(1, "2024-04-01T08:00:00Z") ends with
// "fingerprintVersion":1,"createdAt":"2024-04-01T08:00:00Z"}.
QByteArray fileJson(qint64 version, const char *createdAt, bool withVersion = true)
{
    QByteArray json = QByteArrayLiteral(
        R"({"fingerprints":[{"fingerprintId":"hq","name":"HQ","locationPoint":{"locationId":"loc"},)"
        R"("rules":[{"name":"Office","conditions":[{"type":"internalIp","arguments":)"
        R"([{"name":"cidrRange","value":"10.0.0.0/8"}],"rules":[],"inverted":false}]}]}],)");
    if (withVersion)
        json += "\"fingerprintVersion\":" + QByteArray::number(version) + ',';
    return json + "\"createdAt\":\"" + createdAt + "\"}";
}

// The server's file is version 3 with fractional seconds; the disk copy is version 1 with whole
// seconds, so the outcome shows which one the client returned.
const QByteArray download = fileJson(3, "2024-05-01T12:34:56.5Z");
const QByteArray diskV1 = fileJson(1, "2024-04-01T08:00:00Z");

// Creates missing parent directories first. A failed check ends only this helper and marks the
// test failed; the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Renders an outcome as a short string: "still running"; an OndrelClientError as its name and HTTP
// status, 0 without a response, e.g. "httpError403"; other errors by type; or "version N" and
// "none", followed by ", not saved" when saveFailure is set.
QString outcomeOf(const test::TaskOutcome<FingerprintFetch> &outcome)
{
    if (!outcome.finished)
        return QStringLiteral("still running");
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const OndrelClientError &error) {
            return error.description().section(QLatin1Char('('), 0, 0)
                + QString::number(error.response() ? error.response()->statusCode : 0);
        } catch (const JsonDecodeError &) {
            return QStringLiteral("JsonDecodeError");
        } catch (const TransportError &) {
            return QStringLiteral("TransportError");
        } catch (...) {
            return QStringLiteral("other error");
        }
    }
    const FingerprintFetch &fetched = *outcome.value;
    const QString file = fetched.file ? QStringLiteral("version %1").arg(fetched.file->fingerprintVersion)
                                      : QStringLiteral("none");
    return fetched.saveFailure ? file + QStringLiteral(", not saved") : file;
}

} // namespace

class FingerprintFileClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_environment = std::make_unique<test::TempEnvironment>();
        // The directory does not exist yet, so the client must create it when saving.
        m_directory = m_environment->dataHome() + QStringLiteral("/ondrel-agent"); // not there yet
    }

    void cleanup() { m_environment.reset(); }

    // Each row sets the disk copy, the stored tag and the server's answer, then names the expected
    // outcome, the tag and disk version left afterwards, and whether one critical log line is
    // expected.
    void fetch_data()
    {
        QTest::addColumn<QByteArray>("diskCopy"); // null: none
        QTest::addColumn<QString>("storedTag"); // empty: none
        QTest::addColumn<int>("fixedStatus"); // 0: the double's file route
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<bool>("forbidden");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("tagAfter"); // empty: none stored
        QTest::addColumn<qint64>("diskAfter"); // version of the disk copy, 0: none, -1: not checked
        QTest::addColumn<bool>("errorLine");

        const QByteArray none;
        const QString noTag;
        const QString v1 = QStringLiteral("\"v1\"");
        const QString v3 = QStringLiteral("\"v3\"");
        const QByteArray v3Tag = v3.toLatin1();
        QTest::newRow("200 saved, tag stored")
            << none << noTag << 0 << download << v3Tag << false << false << 200 << QStringLiteral("version 3")
            << v3 << qint64(3) << false;
        // The stored "v1" is sent, the answer is a 200 with the new file, and both the disk copy
        // and the tag move to version 3.
        QTest::newRow("200 revalidated and replaced")
            << diskV1 << v1 << 0 << download << v3Tag << false << false << 200 << QStringLiteral("version 3")
            << v3 << qint64(3) << false;
        // A 304 hands back the disk copy and keeps the tag.
        QTest::newRow("304 with disk copy") << diskV1 << v3 << 0 << download << v3Tag << false << false << 304
                                            << QStringLiteral("version 1") << v3 << qint64(1) << false;
        // A 304 with nothing on disk leaves no file, so the tag is dropped and the next fetch asks
        // in full.
        QTest::newRow("304 without disk copy")
            << none << v3 << 0 << download << v3Tag << false << false << 304 << QStringLiteral("none")
            << noTag << qint64(0) << false;
        // A fixed 304 without an ETag header: the disk copy is still returned, but no tag is left
        // stored.
        QTest::newRow("304 without ETag") << diskV1 << v1 << 304 << none << none << false << false << 304
                                          << QStringLiteral("version 1") << noTag << qint64(1) << false;
        // A 304 over a copy that will not decode is a JsonDecodeError, and the tag is dropped. The
        // disk check is skipped because load() would throw.
        QTest::newRow("304 with corrupt disk copy")
            << QByteArray("{\"fingerprints\":") << v3 << 0 << download << v3Tag << false << false << 304
            << QStringLiteral("JsonDecodeError") << noTag << qint64(-1) << false;
        // A 403 is a fetch error; the disk copy stays but the tag is gone.
        QTest::newRow("403 with disk copy") << diskV1 << v1 << 0 << download << v3Tag << true << false << 403
                                            << QStringLiteral("httpError403") << noTag << qint64(1) << false;
        // A 500 is not an error here: the outcome is "none" and the tag is cleared.
        QTest::newRow("500 without disk copy") << none << v1 << 500 << none << none << false << false << 500
                                               << QStringLiteral("none") << noTag << qint64(0) << false;
        // An unusable 200 falls back to the disk copy and logs one error, without storing the new
        // tag.
        QTest::newRow("200 not JSON") << diskV1 << v1 << 0 << QByteArray("<html>") << v3Tag << false << false
                                      << 200 << QStringLiteral("version 1") << noTag << qint64(1) << true;
        // Dates without a fraction or without a zone, and a file without a version, are refused
        // like a body that is not JSON.
        QTest::newRow("200 date without fraction")
            << diskV1 << v1 << 0 << fileJson(3, "2024-05-01T12:34:56Z") << v3Tag << false << false << 200
            << QStringLiteral("version 1") << noTag << qint64(1) << true;
        QTest::newRow("200 date without zone")
            << diskV1 << v1 << 0 << fileJson(3, "2024-05-01T12:34:56.5") << v3Tag << false << false << 200
            << QStringLiteral("version 1") << noTag << qint64(1) << true;
        QTest::newRow("200 without version")
            << diskV1 << v1 << 0 << fileJson(3, "2024-05-01T12:34:56.5Z", false) << v3Tag << false << false
            << 200 << QStringLiteral("version 1") << noTag << qint64(1) << true;
        // Valid JSON padded past the cap: the cap refuses it, not the decoder.
        QTest::newRow("200 over the size cap")
            << diskV1 << v1 << 0 << download + QByteArray(testBodyCap, ' ') << v3Tag << false << false << 200
            << QStringLiteral("version 1") << noTag << qint64(1) << true;
        // Used all the same, so no fetch error; no tag, so that the next fetch downloads it again.
        QTest::newRow("200 that cannot be saved")
            << none << v1 << 0 << download << v3Tag << false << true << 200
            << QStringLiteral("version 3, not saved") << noTag << qint64(-1) << false;
    }

    void fetch()
    {
        QFETCH(QByteArray, diskCopy);
        QFETCH(QString, storedTag);
        QFETCH(int, fixedStatus);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, etag);
        QFETCH(bool, forbidden);
        QFETCH(bool, unwritable);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QFETCH(QString, tagAfter);
        QFETCH(qint64, diskAfter);
        QFETCH(bool, errorLine);

        // A regular file stands where a parent directory is needed, so the client cannot create
        // its directory and saving fails.
        if (unwritable) {
            writeFile(m_environment->root() + QStringLiteral("/blocker"), "a file, not a directory");
            m_directory = m_environment->root() + QStringLiteral("/blocker/ondrel-agent");
        }
        if (!diskCopy.isNull())
            writeFile(m_directory + QStringLiteral("/fingerprintFile.json"), diskCopy);
        const Settings settings;
        if (!storedTag.isEmpty())
            QVERIFY(settings.setString(SettingsKey::FingerprintETag, storedTag));
        PlatformDouble platform;
        // The double serves body under etag, or a 403 when forbidden. A nonzero fixedStatus
        // replaces that route with a fixed answer that has no ETag header.
        platform.setFingerprintFile(body, etag);
        platform.setFingerprintForbidden(forbidden);
        if (fixedStatus) // an answer without ETag
            platform.setAnswer(QStringLiteral("/fingerprintFile.json"), { fixedStatus, body, {} });
        const FingerprintFileClient client(
            m_session, settings, m_directory, { std::chrono::seconds(20), std::nullopt, testBodyCap });

        // Made before the fetch so that it records the client's messages.
        const test::LogCapture log;
        const auto result = test::awaitTask(client.fetch(platform.fingerprintFileUrl().toString()));
        QCOMPARE(outcomeOf(*result), outcome);

        // One request per fetch, with If-None-Match only when a tag was stored before.
        QCOMPARE(platform.calls().size(), 1);
        const PlatformDouble::Call request = platform.calls().first();
        QCOMPARE(request.problems, QStringList());
        QCOMPARE(request.headerValues("if-none-match"),
            storedTag.isEmpty() ? QList<QByteArray>() : QList<QByteArray> { storedTag.toLatin1() });

        // A missing tag compares as an empty string, matching the empty tagAfter.
        QCOMPARE(settings.string(SettingsKey::FingerprintETag).value_or(QString()), tagAfter);
        // With -1 the disk is not read, since load() would throw for a corrupt copy.
        if (diskAfter >= 0) {
            const std::optional<FingerprintFile> disk = client.load();
            QCOMPARE(disk ? disk->fingerprintVersion : 0, diskAfter);
        }
        // At most one critical line. The debug line with the HTTP status comes in every row,
        // errors included.
        const QStringList errors = log.messages(QStringLiteral("FingerprintFileClient"), QtCriticalMsg);
        QCOMPARE(errors.size(), errorLine ? 1 : 0);
        if (errorLine)
            QVERIFY(errors.first().startsWith(QStringLiteral("Error fetching fingerprint ")));
        QCOMPARE(log.messages(QStringLiteral("FingerprintFileClient"), QtDebugMsg),
            QStringList { QStringLiteral("Fingerprint status code: %1").arg(status) });
    }

    // A tag kept for an unusable body would be answered 304 for ever; without it the next
    // fetch downloads the mended file.
    void unusableDownloadIsFetchedAgain()
    {
        const Settings settings;
        PlatformDouble platform;
        // No disk copy and an unusable body: the outcome is "none" and the tag "e1" is not kept.
        platform.setFingerprintFile("not JSON", "\"e1\"");
        const FingerprintFileClient client(m_session, settings, m_directory);
        const QString url = platform.fingerprintFileUrl().toString();
        QCOMPARE(outcomeOf(*test::awaitTask(client.fetch(url))), QStringLiteral("none"));

        platform.setFingerprintFile(download, "\"e1\"");
        QCOMPARE(outcomeOf(*test::awaitTask(client.fetch(url))), QStringLiteral("version 3"));
        // The second fetch sends no If-None-Match, gets the mended file and only then stores "e1".
        QVERIFY(platform.calls().last().headerValues("if-none-match").isEmpty());
        QCOMPARE(settings.string(SettingsKey::FingerprintETag), std::optional(QStringLiteral("\"e1\"")));

        QCOMPARE(outcomeOf(*test::awaitTask(client.fetch(url))), QStringLiteral("version 3"));
        // The third fetch sends the stored tag, and a 304 returns the copy saved by the second.
        QCOMPARE(platform.calls().last().headerValues("if-none-match"), QList<QByteArray> { "\"e1\"" });
    }

    // A tag is sent back in a header: one with a control character would add headers of
    // its own to every later download. It is never stored, and a stored one is dropped.
    void entityTagIsKeptOnlyWhenClean_data()
    {
        QTest::addColumn<QString>("storedTag"); // empty: none
        QTest::addColumn<QByteArray>("answerTag");
        QTest::addColumn<QByteArray>("sentTag"); // empty: no If-None-Match
        QTest::addColumn<QString>("tagAfter"); // empty: none stored
        QTest::addColumn<int>("errorLines");

        const QString e1 = QStringLiteral("\"e1\"");
        QTest::newRow("clean tags") << e1 << QByteArray("W/\"e2\"") << e1.toLatin1()
                                    << QStringLiteral("W/\"e2\"") << 0;
        QTest::newRow("answer with CR")
            << QString() << QByteArray("\"e1\"\rX-Injected: 1") << QByteArray() << QString() << 1;
        // The stored "e1" is still sent, but because the answer's tag is refused no tag at all is
        // left afterwards.
        QTest::newRow("answer with DEL") << e1 << QByteArray("\"e2\"\x7f") << e1.toLatin1() << QString() << 1;
        QTest::newRow("stored with CR LF")
            << QStringLiteral("\"e1\"\r\nX-Injected: 1") << QByteArray("\"e2\"") << QByteArray()
            << QStringLiteral("\"e2\"") << 1;
        QTest::newRow("stored with tab") << QStringLiteral("\"e\t1\"") << QByteArray("\"e2\"") << QByteArray()
                                         << QStringLiteral("\"e2\"") << 1;
        // An empty but non-null string, so the check below does store it; rows with QString()
        // store nothing.
        QTest::newRow("stored empty")
            << QStringLiteral("") << QByteArray("\"e2\"") << QByteArray() << QStringLiteral("\"e2\"") << 1;
        QTest::newRow("stored beyond Latin-1") << QStringLiteral("\"e\u4E2D\"") << QByteArray("\"e2\"")
                                               << QByteArray() << QStringLiteral("\"e2\"") << 1;
    }

    void entityTagIsKeptOnlyWhenClean()
    {
        QFETCH(QString, storedTag);
        QFETCH(QByteArray, answerTag);
        QFETCH(QByteArray, sentTag);
        QFETCH(QString, tagAfter);
        QFETCH(int, errorLines);

        const Settings settings;
        if (!storedTag.isNull())
            QVERIFY(settings.setString(SettingsKey::FingerprintETag, storedTag));
        test::HttpResponder server;
        server.answerAll(test::HttpAnswer::with(200, download, { { "ETag", answerTag } }));
        const FingerprintFileClient client(m_session, settings, m_directory);

        const test::LogCapture log;
        const auto result
            = test::awaitTask(client.fetch(server.url(QStringLiteral("/fingerprintFile.json")).toString()));
        QCOMPARE(outcomeOf(*result), QStringLiteral("version 3"));
        QCOMPARE(server.requests().size(), 1);
        const test::RecordedRequest request = server.requests().first();
        QCOMPARE(request.header("If-None-Match").value_or(QByteArray()), sentTag);
        // No header split off from a tag may reach the server.
        QCOMPARE(request.headerCount("X-Injected"), 0);
        QCOMPARE(settings.string(SettingsKey::FingerprintETag).value_or(QString()), tagAfter);
        QCOMPARE(log.messages(QStringLiteral("FingerprintFileClient"), QtCriticalMsg).size(), errorLines);
    }

    void notAWebUrl_data()
    {
        QTest::addColumn<QString>("url");
        // An empty string, a relative text, file: and ftp: schemes all fail as urlError before any
        // request.
        QTest::newRow("empty") << QString();
        QTest::newRow("not a URL") << QStringLiteral("not a url");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/fingerprintFile.json");
    }

    void notAWebUrl()
    {
        QFETCH(QString, url);
        const FingerprintFileClient client(m_session, Settings(), m_directory);
        const auto error = test::awaitError<OndrelClientError>(client.fetch(url));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), OndrelClientError::Case::urlError);
    }

    // No answer at all: neither the disk copy nor the stored tag is touched.
    void transportFailureReadsNothing()
    {
        // Listening and closing at once yields a local port that refuses connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        // A corrupt copy on disk: a TransportError rather than a JsonDecodeError shows the copy
        // was never read.
        writeFile(m_directory + QStringLiteral("/fingerprintFile.json"), "corrupt");
        const Settings settings;
        QVERIFY(settings.setString(SettingsKey::FingerprintETag, QStringLiteral("\"t\"")));
        const FingerprintFileClient client(m_session, settings, m_directory);

        const auto error = test::awaitError<TransportError>(
            client.fetch(QStringLiteral("http://127.0.0.1:%1/fingerprintFile.json").arg(port)));
        QVERIFY(error);
        QCOMPARE(settings.string(SettingsKey::FingerprintETag), std::optional(QStringLiteral("\"t\"")));
    }

    // Every byte restarts the idle time-out; the total bound still ends the download, as a
    // time-out, and the next fetch gets the file once the server sends it.
    void tricklingDownloadEndsAtTheTotalBound()
    {
        using namespace std::chrono_literals;
        test::HttpResponder server;
        // One space every 20 ms: each byte arrives well within the 300 ms idle time-out, so only
        // the 600 ms total bound can end the download.
        server.answerAll(test::HttpAnswer::drip(" ", 20ms));
        const FingerprintFileClient client(m_session, Settings(), m_directory, { 300ms, 600ms, testBodyCap });
        const QString url = server.url(QStringLiteral("/fingerprintFile.json")).toString();
        const auto error = test::awaitError<TransportError>(client.fetch(url));
        QVERIFY(error);
        QVERIFY(error->timedOut());

        // The same client then gets the full file; two requests in all show the first was not
        // retried.
        server.answerAll(test::HttpAnswer::json(200, download));
        QCOMPARE(outcomeOf(*test::awaitTask(client.fetch(url))), QStringLiteral("version 3"));
        QCOMPARE(server.requests().size(), 2);
    }

    void diskCopy()
    {
        // With umask 022 default modes would be 0755 and 0644; the checks below expect 0700 and
        // 0600.
        const test::ScopedUmask usual(022);
        const FingerprintFileClient client(m_session, Settings(), m_directory);
        QVERIFY(!client.load());

        client.save(FingerprintFile::fromJsonBytes(download, FingerprintDateRule::WithFraction));
        QFile written(m_directory + QStringLiteral("/fingerprintFile.json"));
        // The organisation's rules are the user's alone.
        QCOMPARE(test::fileMode(m_directory), QStringLiteral("0700"));
        QCOMPARE(test::fileMode(written.fileName()), QStringLiteral("0600"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        // The saved copy has whole seconds: the download's 12:34:56.5 is written as 12:34:56Z.
        QVERIFY(text.contains("\"createdAt\":\"2024-05-01T12:34:56Z\""));
        const std::optional<FingerprintFile> loaded = client.load();
        QVERIFY(loaded);
        QCOMPARE(loaded->fingerprintVersion, 3);
        QCOMPARE(loaded->fingerprints.size(), 1);
        // Only the copy itself is left in the directory, with no temporary files beside it.
        QCOMPARE(
            QDir(m_directory).entryList(QDir::Files), QStringList { QStringLiteral("fingerprintFile.json") });

        // Half the saved text no longer decodes, so load() throws rather than returning nothing.
        writeFile(written.fileName(), text.left(text.size() / 2));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, client.load());
    }

    // Read on the event loop after every 304: what stands in its place must neither block
    // the agent (a FIFO) nor fill its memory (a file over the download cap).
    void diskCopyThatIsNotASmallRegularFileIsUnreadable_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("over the cap") << false;
    }

    void diskCopyThatIsNotASmallRegularFileIsUnreadable()
    {
        QFETCH(bool, fifo);
        const QString path = m_directory + QStringLiteral("/fingerprintFile.json");
        QVERIFY(QDir().mkpath(m_directory));
        // A FIFO with no writer would block a reader that opened it.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            writeFile(path, diskV1 + QByteArray(testBodyCap, ' '));
        const QString storedTag = QStringLiteral("\"v1\"");
        const Settings settings;
        QVERIFY(settings.setString(SettingsKey::FingerprintETag, storedTag));
        PlatformDouble platform;
        // The stored tag matches the served ETag, so the server answers 304 and the client must
        // read its copy.
        platform.setFingerprintFile(download, storedTag.toLatin1());
        const FingerprintFileClient client(
            m_session, settings, m_directory, { std::chrono::seconds(20), std::nullopt, testBodyCap });

        const test::FifoWatchdog watchdog(path);
        const auto error
            = test::awaitError<FingerprintFileError>(client.fetch(platform.fingerprintFileUrl().toString()));
        // The watchdog must not have fired: the FIFO was not left blocking the fetch.
        QVERIFY(!watchdog.fired());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), FingerprintFileError::Case::readError);
        QCOMPARE(platform.calls().size(), 1); // answered 304
        // Without a usable copy the next fetch asks in full.
        QVERIFY(!settings.string(SettingsKey::FingerprintETag));
    }

    // The copy is the agent's own: a link in its place (to a file of the user's, or a device
    // when run as root) is neither read nor written through, and a download replaces the link.
    void aLinkInPlaceOfTheCopyIsNeverFollowed()
    {
        const QString path = m_directory + QStringLiteral("/fingerprintFile.json");
        const QString target = m_environment->root() + QStringLiteral("/kept.json");
        // The link's target belongs to the user: version 1, mode 0644, and it must end exactly as
        // it started.
        writeFile(target, diskV1);
        QVERIFY(QFile::setPermissions(target,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther));
        QVERIFY(QDir().mkpath(m_directory));
        QVERIFY(QFile::link(target, path));
        const QString storedTag = QStringLiteral("\"v1\"");
        const Settings settings;
        QVERIFY(settings.setString(SettingsKey::FingerprintETag, storedTag));
        PlatformDouble platform;
        platform.setFingerprintFile(download, storedTag.toLatin1());
        const FingerprintFileClient client(m_session, settings, m_directory);
        const QString url = platform.fingerprintFileUrl().toString();

        // Answered 304: the link is no copy, and the next fetch asks in full.
        const auto error = test::awaitError<FingerprintFileError>(client.fetch(url));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), FingerprintFileError::Case::readError);
        QVERIFY(!settings.string(SettingsKey::FingerprintETag));

        // The next fetch sends no tag, downloads version 3 and puts a regular 0600 file where the
        // link was.
        QCOMPARE(outcomeOf(*test::awaitTask(client.fetch(url))), QStringLiteral("version 3"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(test::fileMode(path), QStringLiteral("0600"));
        QCOMPARE(client.load()->fingerprintVersion, 3);
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The target keeps its content and mode: nothing was written through the link.
        QCOMPARE(kept.readAll(), diskV1);
        QCOMPARE(test::fileMode(target), QStringLiteral("0644"));
    }

    void noDataDirectory()
    {
        // An empty directory path: load() and save() both fail as directoryError with code 1 and a
        // fixed description.
        const FingerprintFileClient client(m_session, Settings(), QString());
        for (int operation = 0; operation < 2; ++operation) {
            try {
                if (operation == 0)
                    client.load();
                else
                    client.save(FingerprintFile::fromJsonBytes(diskV1, FingerprintDateRule::WholeSeconds));
                QFAIL("no directory must be an error");
            } catch (const FingerprintFileError &error) {
                QCOMPARE(error.errorCase(), FingerprintFileError::Case::directoryError);
                QCOMPARE(error.code(), 1);
                QCOMPARE(error.description(), QStringLiteral("Unable to access document directory"));
            }
        }
        // With no directory given, the default lies under the environment's data home.
        QVERIFY(FingerprintFileClient::defaultDirectory().startsWith(m_environment->dataHome()));
    }

private:
    HttpSession m_session { test::loopbackSessionOptions() };
    std::unique_ptr<test::TempEnvironment> m_environment;
    // Set in init() under the data home; fetch() may point it below a blocking file.
    QString m_directory;
};

ONDREL_TEST(FingerprintFileClientTest)
#include "tst_FingerprintFileClient.moc"
