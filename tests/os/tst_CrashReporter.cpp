// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include "os/crash/CrashHandler.h"
#include "os/crash/HttpCrashReporter.h"
#include "support/CrashReportCollector.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::CrashReportCollector;
using test::HttpAnswer;

namespace ondrel {

/// Shaped like the project's error enumerations: a case carried as the description.
class ExampleError : public std::exception
{
public:
    // Drives HttpCrashReporter against a local CrashReportCollector that records each HTTP
    // request, and checks the JSON events it posts for messages, captured errors and crash records
    // left in a data directory. Each test makes a temporary data directory and builds the reporter
    // with an environment lookup. It then calls test::startReporting with an endpoint and waits,
    // through QTRY macros, for the collector's requests or for LogCapture lines under the
    // CrashReporter category. setLaunchTags and kLaunchTagsJson go together: tags set in one order
    // must appear in that same order in the body. writeRecord writes files in the record format,
    // and recordsIn lists what the reporter left behind, so tests can tell which records were
    // sent, kept or removed.
    const char *what() const noexcept override { return "noConfigurationError"; }
};

} // namespace ondrel

namespace {

// Log category that every LogCapture lookup below filters on; each expected log line in these
// tests is read under it.
const QString kCategory = QStringLiteral("CrashReporter");

// Called after startReporting in the tests. capturesBeforeStartWaitAndGoOutWithTheTags shows that
// events captured before start still go out carrying these tags.
void setLaunchTags(CrashReporter &reporter)
{
    // Not in alphabetical order, so a sorted writer shows.
    reporter.configureScope([](CrashReporterScope &scope) {
        scope.setTag(QStringLiteral("bundleID"), QStringLiteral("app.test"));
        scope.setTag(QStringLiteral("appName"), QStringLiteral("OndrelAgent"));
        scope.setTag(QStringLiteral("version"), QStringLiteral("1.0.0"));
        scope.setTag(QStringLiteral("build"), QStringLiteral("7"));
        scope.setTag(QStringLiteral("serial_number"), QStringLiteral("unknown"));
    });
}

// Matched as raw bytes against each request body instead of being parsed, because a QJsonObject
// iterates its keys sorted and would hide the order the tags were set in.
const QByteArray kLaunchTagsJson
    = R"("tags":{"bundleID":"app.test","appName":"OndrelAgent","version":"1.0.0","build":"7","serial_number":"unknown"})";

/// The event whose message, or else exception type, is `key`.
std::optional<QJsonObject> eventFor(const QList<QJsonObject> &events, const QString &key)
{
    // A message event matches on its message. An error event has no message, so it matches on
    // exception.type instead. The first match wins.
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("message")).toString() == key
            || event.value(QStringLiteral("exception"))[QStringLiteral("type")].toString() == key)
            return event;
    }
    // Returning nullopt lets callers assert that an event is absent, as the check for the dropped
    // "one too many" capture does.
    return std::nullopt;
}

/// One crash record file as a crashed run leaves it.
void writeRecord(const QString &directory, const QString &name, qint64 time, const QByteArray &cause)
{
    QFile file(QDir(directory).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The layout is a header line, the time in decimal seconds, the caller's cause lines such as
    // "signal 11" or an exception/what pair, then two fixed frame addresses that the sent event
    // must list in the same order.
    file.write("ondrel-crash-record 1\ntime " + QByteArray::number(time) + '\n' + cause
        + "\nframe 0x5581c0de1000\nframe 0x7f00000042\n");
}

QStringList recordsIn(const QString &directory)
{
    // Sorted by name. The names carry zero-padded times, so the list comes out oldest first, which
    // the pruning test compares against.
    return QDir(directory).entryList({ CrashHandler::recordPattern() }, QDir::Files, QDir::Name);
}

} // namespace

// Each slot builds its own temporary directory, collector and reporter, so no record, request or
// log line carries over between tests.
class CrashReporterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Four captures of different kinds are made after start. Each must arrive as a JSON POST to
    // /api/events with the launch tags, a 32-hex event_id unique among the four, a whole-second
    // UTC timestamp and the production environment.
    void capturesBecomeEventsWithLevelTextAndOrderedTags()
    {
        const QTemporaryDir data;
        CrashReportCollector collector;
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        // One second of slack is allowed on each side, because the timestamp has no fractional
        // part and could fall just before an exact "before" taken mid-second.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        test::startReporting(reporter, collector.endpoint().toString());
        setLaunchTags(reporter);
        QVERIFY(reporter.isEnabled());
        QCoreApplication::processEvents();

        reporter.captureMessage(QStringLiteral("Monitor task cancelled"));
        reporter.captureError(ExampleError());
        // The quote and the newline in what() must survive the JSON body unchanged, as the later
        // comparison of exception.value shows.
        reporter.captureError(std::runtime_error("bad \"range\"\n"));
        // ReportedError supplies the type and the value directly instead of deriving them from a
        // class and what().
        reporter.captureError(
            ReportedError { QStringLiteral("CIDRErrors"), QStringLiteral("invalidFormat") });
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 4, test::kStateWaitMs);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

        QSet<QString> ids;
        for (const test::RecordedRequest &request : collector.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.url.path(), QStringLiteral("/api/events"));
            QCOMPARE(request.header("Content-Type"), std::optional(QByteArray("application/json")));
            // On failure, the body is printed, which shows which tags were sent and in what order.
            QVERIFY2(request.body.contains(kLaunchTagsJson), request.body.constData());
            const QJsonObject event = QJsonDocument::fromJson(request.body).object();
            const QString id = event.value(QStringLiteral("event_id")).toString();
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
            ids.insert(id);
            const QString stamp = event.value(QStringLiteral("timestamp")).toString();
            QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))
                         .match(stamp)
                         .hasMatch(),
                qPrintable(stamp));
            const QDateTime at = QDateTime::fromString(stamp, Qt::ISODate);
            QVERIFY(at >= before && at <= after);
            QCOMPARE(event.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        }
        // A set of size four shows that no two of the four events shared an id.
        QCOMPARE(ids.size(), 4);

        const QList<QJsonObject> events = collector.events();
        const auto message = eventFor(events, QStringLiteral("Monitor task cancelled"));
        QVERIFY(message);
        // Messages go out at info level with no exception member. Errors below go out at error
        // level with no message member, which is what lets eventFor tell the two kinds apart.
        QCOMPARE(message->value(QStringLiteral("level")).toString(), QStringLiteral("info"));
        QVERIFY(!message->contains(QStringLiteral("exception")));

        // ExampleError is expected under its bare class name and std::runtime_error with its
        // namespace. Each value is what(), or the second field of ReportedError.
        const QList<std::pair<QString, QString>> errors {
            { QStringLiteral("ExampleError"), QStringLiteral("noConfigurationError") },
            { QStringLiteral("std::runtime_error"), QStringLiteral("bad \"range\"\n") },
            { QStringLiteral("CIDRErrors"), QStringLiteral("invalidFormat") },
        };
        for (const auto &[type, value] : errors) {
            const auto event = eventFor(events, type);
            QVERIFY2(event, qPrintable(type));
            QCOMPARE(event->value(QStringLiteral("level")).toString(), QStringLiteral("error"));
            QCOMPARE(event->value(QStringLiteral("exception"))[QStringLiteral("value")].toString(), value);
            QVERIFY(!event->contains(QStringLiteral("message")));
        }
    }

    // With queuedBeforeStart at 2, the third capture made before start is dropped with one log
    // line. The two kept are sent only after start and carry tags that were set after they were
    // captured.
    void capturesBeforeStartWaitAndGoOutWithTheTags()
    {
        const QTemporaryDir data;
        CrashReportCollector collector;
        const test::LogCapture log;
        HttpCrashReporter::Limits limits;
        limits.queuedBeforeStart = 2;
        HttpCrashReporter reporter(data.path(), test::environmentWithout(), nullptr, limits);

        reporter.captureMessage(QStringLiteral("Unable to check in - Missing secret,or endpoint"));
        reporter.captureError(ExampleError());
        reporter.captureMessage(QStringLiteral("one too many"));
        // Only the drop of "one too many" logs; the two queued captures write nothing.
        QCOMPARE(log.messages(kCategory).size(), 1);

        // Fifty milliseconds with no request shows that captures are held before startReporting
        // instead of being sent.
        QTest::qWait(50);
        QVERIFY(collector.requests().isEmpty()); // nothing goes out before start

        test::startReporting(reporter, collector.endpoint().toString());
        setLaunchTags(reporter);
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 2, test::kStateWaitMs);
        for (const test::RecordedRequest &request : collector.requests())
            QVERIFY2(request.body.contains(kLaunchTagsJson), request.body.constData());
        const QList<QJsonObject> events = collector.events();
        QVERIFY(eventFor(events, QStringLiteral("Unable to check in - Missing secret,or endpoint")));
        QVERIFY(eventFor(events, QStringLiteral("ExampleError")));
        QVERIFY(!eventFor(events, QStringLiteral("one too many")));
    }

    // Each row combines the configured endpoint with the ONDREL_CRASH_REPORT_URL value. A set
    // environment value, even an empty one, overrides the setting. An empty or blank result, or
    // anything that is not an http(s) URL with a host, turns reporting off with one info line.
    void endpointChoice_data()
    {
        QTest::addColumn<QString>("configured"); // "{collector}" stands for the collector's URL
        QTest::addColumn<std::optional<QString>>("deployed");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("line");

        // unset means the variable is absent, unlike std::optional(QString()), which is set but
        // empty.
        const std::optional<QString> unset;
        const QString noEndpoint
            = QStringLiteral("Crash reporting is off: no reporting endpoint is configured");
        const QString notHttp
            = QStringLiteral("Crash reporting is off: the reporting endpoint is not an http(s) URL");
        QTest::newRow("configured endpoint") << QStringLiteral("{collector}") << unset << true << QString();
        QTest::newRow("empty") << QString() << unset << false << noEndpoint;
        QTest::newRow("blank") << QStringLiteral("  ") << unset << false << noEndpoint;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x") << unset << false << notHttp;
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:9/x") << unset << false << notHttp;
        QTest::newRow("no host") << QStringLiteral("http:///x") << unset << false << notHttp;
        QTest::newRow("environment replaces an empty setting")
            << QString() << std::optional(QStringLiteral("{collector}")) << true << QString();
        QTest::newRow("environment set empty turns it off")
            << QStringLiteral("{collector}") << std::optional(QString()) << false << noEndpoint;
        QTest::newRow("environment not http")
            << QStringLiteral("{collector}") << std::optional(QStringLiteral("file:///tmp/x")) << false
            << notHttp;
    }

    // The environment lambda records each name it is asked for. This shows the reporter looks up
    // exactly one variable, once, before deciding whether to send.
    void endpointChoice()
    {
        QFETCH(QString, configured);
        QFETCH(std::optional<QString>, deployed);
        QFETCH(bool, sends);
        QFETCH(QString, line);

        const QTemporaryDir data;
        // A pending record gives the enabled case its third request and lets the disabled case
        // show that records stay on disk.
        writeRecord(data.path(), QStringLiteral("crash-000000000001-1.record"), 1, "signal 11");
        CrashReportCollector collector;
        const QString collectorUrl = collector.endpoint().toString();
        const auto expand = [&collectorUrl](QString text) {
            return text.replace(QStringLiteral("{collector}"), collectorUrl);
        };
        QStringList looked;
        const auto environment = [&](const QString &name) -> std::optional<QString> {
            looked.append(name);
            // "{collector}" in the deployed value is expanded too, so rows can point the
            // environment at the live collector.
            return deployed ? std::optional(expand(*deployed)) : std::nullopt;
        };

        const test::LogCapture log;
        HttpCrashReporter reporter(data.path(), environment);
        // Captured before start, so the enabled case counts it among its three requests.
        reporter.captureMessage(QStringLiteral("before start"));
        test::startReporting(reporter, expand(configured));
        reporter.captureMessage(QStringLiteral("after start"));
        QCOMPARE(looked, QStringList { QStringLiteral("ONDREL_CRASH_REPORT_URL") });
        QCOMPARE(reporter.isEnabled(), sends);

        if (sends) {
            QTRY_COMPARE_WITH_TIMEOUT(
                collector.requests().size(), 3, test::kStateWaitMs); // the record and both captures
            return;
        }
        // There is exactly one info line, and after the error capture there is still one line in
        // total, so captures made while off are dropped without logging.
        QCOMPARE(log.messages(kCategory, QtInfoMsg), QStringList { line });
        reporter.captureError(ExampleError());
        QTest::qWait(50);
        QVERIFY(collector.requests().isEmpty());
        QCOMPARE(recordsIn(data.path()).size(), 1); // kept for a run that can send it
        QCOMPARE(log.messages(kCategory).size(), 1);
    }

    void sendsInFlightAreBounded()
    {
        const QTemporaryDir data;
        CrashReportCollector collector;
        // Every request is held open, so both allowed sends stay in flight for the whole test.
        collector.answerAll(HttpAnswer::hold());
        const test::LogCapture log;
        HttpCrashReporter::Limits limits;
        limits.inFlight = 2;
        HttpCrashReporter reporter(data.path(), test::environmentWithout(), nullptr, limits);
        test::startReporting(reporter, collector.endpoint().toString());
        QCoreApplication::processEvents();

        for (int i = 0; i < 5; ++i)
            reporter.captureMessage(QStringLiteral("burst %1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 2, test::kStateWaitMs);
        // Each of the three captures beyond the two in flight is dropped at once with this line.
        QCOMPARE(log.messages(kCategory),
            QStringList(3, QStringLiteral("Crash report dropped: 2 reports are already being sent")));
        // Waiting longer shows the dropped captures were not queued to go out once a slot frees.
        QTest::qWait(50);
        QCOMPARE(collector.requests().size(), 2);
    }

    // An endpoint that answers a byte at a time never goes idle; the total bound frees the place.
    void tricklingSendEndsAtTheTotalBound()
    {
        const QTemporaryDir data;
        CrashReportCollector collector;
        // The first request's answer drips one byte every 20 ms, so the 300 ms idle timeout keeps
        // being reset and only the 600 ms total bound ends it. Later requests get a plain 200.
        collector.setHandler([&collector](const test::RecordedRequest &) {
            return collector.requests().size() == 1 ? HttpAnswer::drip(" ", std::chrono::milliseconds(20))
                                                    : HttpAnswer::with(200);
        });
        const test::LogCapture log;
        HttpCrashReporter::Limits limits;
        // With a single slot, "second" can go out only after the trickling send has been ended by
        // the total bound.
        limits.inFlight = 1;
        limits.sendTimeout = std::chrono::milliseconds(300);
        limits.sendTotalTimeout = std::chrono::milliseconds(600);
        HttpCrashReporter reporter(data.path(), test::environmentWithout(), nullptr, limits);
        test::startReporting(reporter, collector.endpoint().toString());
        QCoreApplication::processEvents();

        reporter.captureMessage(QStringLiteral("first"));
        QTRY_COMPARE_WITH_TIMEOUT(log.messages(kCategory),
            QStringList { QStringLiteral("Failed to send crash report: The request timed out.") },
            test::kStateWaitMs);
        reporter.captureMessage(QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 2, test::kStateWaitMs);
        QVERIFY(eventFor(collector.events(), QStringLiteral("second")));
    }

    void aFailedSendWritesOneLineAndIsNotReported_data()
    {
        // A refused connection's line continues with network error text, so every row compares
        // only the start of the logged line.
        QTest::addColumn<std::optional<int>>("status"); // none: nobody listens
        QTest::addColumn<QString>("line");
        QTest::newRow("500") << std::optional(500)
                             << QStringLiteral("Failed to send crash report: HTTP status 500");
        QTest::newRow("404") << std::optional(404)
                             << QStringLiteral("Failed to send crash report: HTTP status 404");
        QTest::newRow("refused") << std::optional<int>() << QStringLiteral("Failed to send crash report: ");
    }

    void aFailedSendWritesOneLineAndIsNotReported()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(QString, line);

        const QTemporaryDir data;
        CrashReportCollector collector;
        QUrl endpoint = collector.endpoint();
        if (status) {
            collector.answerAll(HttpAnswer::with(*status, "{}"));
        } else {
            // Listens only to take a port that is free. When this block ends, the server closes,
            // so sends to that port are refused.
            QTcpServer closed; // a port that was free a moment ago
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            endpoint.setPort(closed.serverPort());
        }
        // User, password and query are added so the check below can show the failure line leaves
        // them out.
        endpoint.setUserName(QStringLiteral("reporter"));
        endpoint.setPassword(QStringLiteral("SECRET-PASSWORD"));
        endpoint.setQuery(QStringLiteral("key=SECRET-KEY"));

        const test::LogCapture log;
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        test::startReporting(reporter, endpoint.toString());
        reporter.captureMessage(QStringLiteral("Error sending presence"));
        QTRY_COMPARE_WITH_TIMEOUT(log.messages(kCategory).size(), 1, test::kStateWaitMs);
        const QString written = log.messages(kCategory).first();
        QVERIFY2(written.startsWith(line), qPrintable(written));
        QVERIFY2(!written.contains(QStringLiteral("SECRET")), qPrintable(written));
        QTest::qWait(50);
        // A refused send never reaches the collector. A 500 or 404 reaches it once, and within the
        // wait it is neither retried nor turned into a new report.
        QCOMPARE(collector.requests().size(), status ? 1 : 0);
        QCOMPARE(log.messages(kCategory).size(), 1);
    }

    void crashRecordsAreSentAndDeletedOnlyAfter2xx_data()
    {
        // Only a 2xx answer deletes a sent record; 500 and 429 leave both records for a later run.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("202") << 202 << true;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("429") << 429 << false;
    }

    void crashRecordsAreSentAndDeletedOnlyAfter2xx()
    {
        QFETCH(int, status);
        QFETCH(bool, deleted);

        const QTemporaryDir data;
        writeRecord(data.path(), QStringLiteral("crash-001714567890-42.record"), 1714567890, "signal 11");
        // This record has two cause lines, its exception type and its what text, which become
        // exception.type and exception.value.
        writeRecord(data.path(), QStringLiteral("crash-001714567999-43.record"), 1714568000,
            "exception std::length_error\nwhat basic_string::_M_create");
        CrashReportCollector collector;
        collector.answerAll(HttpAnswer::with(status));
        const test::LogCapture log;
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        test::startReporting(reporter, collector.endpoint().toString());
        setLaunchTags(reporter);

        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 2, test::kStateWaitMs);
        const QList<QJsonObject> events = collector.events();
        // The "signal 11" record is expected as type SIGSEGV with value "Segmentation fault", at
        // fatal level. Its timestamp comes from the record's time field in UTC, and its frames are
        // in file order.
        const auto signal = eventFor(events, QStringLiteral("SIGSEGV"));
        QVERIFY(signal);
        QCOMPARE(signal->value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
        QCOMPARE(
            signal->value(QStringLiteral("timestamp")).toString(), QStringLiteral("2024-05-01T12:51:30Z"));
        const QJsonObject exception = signal->value(QStringLiteral("exception")).toObject();
        QCOMPARE(exception.value(QStringLiteral("value")).toString(), QStringLiteral("Segmentation fault"));
        QCOMPARE(exception.value(QStringLiteral("frames")).toArray(),
            QJsonArray({ QStringLiteral("0x5581c0de1000"), QStringLiteral("0x7f00000042") }));
        const auto uncaught = eventFor(events, QStringLiteral("std::length_error"));
        QVERIFY(uncaught);
        QCOMPARE(uncaught->value(QStringLiteral("exception"))[QStringLiteral("value")].toString(),
            QStringLiteral("basic_string::_M_create"));
        for (const test::RecordedRequest &request : collector.requests())
            QVERIFY(request.body.contains(kLaunchTagsJson));

        if (deleted) {
            QTRY_VERIFY_WITH_TIMEOUT(recordsIn(data.path()).isEmpty(), test::kStateWaitMs);
        } else {
            // Each failed send logs one line. The records are counted only after both sends have
            // answered, so neither could still be awaiting deletion.
            QTRY_COMPARE_WITH_TIMEOUT(log.messages(kCategory).size(), 2, test::kStateWaitMs);
            QCOMPARE(recordsIn(data.path()).size(), 2);
        }
    }

    // Of five records, only 3 and 4 remain and are sent. Records 1 and 2 go without any log line,
    // and the causeless 5 goes with one; the 503 answers keep 3 and 4 on disk.
    void onlyTheNewestReadableRecordsAreKept()
    {
        const QTemporaryDir data;
        for (int run = 1; run <= 4; ++run) {
            writeRecord(
                data.path(), QStringLiteral("crash-00000000000%1-9.record").arg(run), run, "signal 6");
        }
        QFile torn(QDir(data.path()).filePath(QStringLiteral("crash-000000000005-9.record")));
        QVERIFY(torn.open(QIODevice::WriteOnly));
        torn.write("ondrel-crash-record 1\ntime 5\nframe 0x1\n"); // neither signal nor exception
        torn.close();

        CrashReportCollector collector;
        collector.answerAll(HttpAnswer::with(503));
        const test::LogCapture log;
        HttpCrashReporter::Limits limits;
        limits.keptRecords = 3;
        HttpCrashReporter reporter(data.path(), test::environmentWithout(), nullptr, limits);
        test::startReporting(reporter, collector.endpoint().toString());

        // Compared right after startReporting with no wait, so the removal is logged before any
        // send is answered.
        QCOMPARE(log.messages(kCategory),
            QStringList { QStringLiteral("Unreadable crash record removed: crash-000000000005-9.record") });
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 2, test::kStateWaitMs);
        QCOMPARE(recordsIn(data.path()),
            QStringList({ QStringLiteral("crash-000000000003-9.record"),
                QStringLiteral("crash-000000000004-9.record") }));
    }

    // Records are the crash handler's own files: one that is a link is not followed and is
    // removed, and the file it points at is left as it was.
    void aRecordThatIsALinkIsRemovedUnread()
    {
        const QTemporaryDir data;
        const QTemporaryDir elsewhere;
        const QString name = QStringLiteral("crash-000000000001-9.record");
        const QString path = QDir(data.path()).filePath(name);
        writeRecord(elsewhere.path(), name, 1, "signal 11");
        // The data directory holds only a symbolic link to a real record in the other directory.
        QVERIFY(QFile::link(QDir(elsewhere.path()).filePath(name), path));

        CrashReportCollector collector;
        const test::LogCapture log;
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        test::startReporting(reporter, collector.endpoint().toString());
        QCOMPARE(log.messages(kCategory),
            QStringList { QStringLiteral("Unreadable crash record removed: ") + name });
        // QFileInfo reports false for a path that no longer exists, so this passes once the link
        // is removed.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(recordsIn(elsewhere.path()), QStringList { name });
        reporter.captureMessage(QStringLiteral("after the records"));
        // Only the new capture is sent; the linked record produced no event.
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 1, test::kStateWaitMs);
        QCOMPARE(collector.events().first().value(QStringLiteral("message")).toString(),
            QStringLiteral("after the records"));
    }
};

ONDREL_TEST(CrashReporterTest)
#include "tst_CrashReporter.moc"
