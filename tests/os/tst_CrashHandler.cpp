// SPDX-License-Identifier: MIT
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "os/crash/CrashHandler.h"
#include "os/crash/CrashRecord.h"
#include "os/crash/HttpCrashReporter.h"
#include "support/CrashReportCollector.h"
#include "support/LogCapture.h"
#include "support/ScopedUmask.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::CrashReportCollector;
using test::HttpAnswer;

namespace {

struct ChildDeath
{
    QProcess::ExitStatus status = QProcess::NormalExit;
    // For a crash exit, the tests rely on this being the signal that killed the child.
    int code = -1;
};

/// Runs the crashing helper over `directory` in `mode` and waits for it to die.
ChildDeath runCrashingChild(const QString &directory, const QString &mode)
{
    QProcess child;
    // The child's stderr shows up in the test's own output; its stdout goes unread.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(ONDREL_CRASHING_CHILD), { directory, mode });
    // A child still running after 60 seconds is killed, so the test cannot hang.
    if (!child.waitForFinished(60'000))
        child.kill();
    return { child.exitStatus(), child.exitCode() };
}

QStringList entriesIn(const QString &directory)
{
    // Hidden entries are listed too, so a leftover dot-named partial copy would be counted.
    return QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class CrashHandlerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFatalDeathLeavesARecordThatTheNextStartSends_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");

        QTest::newRow("segmentation fault") << QStringLiteral("segv") << SIGSEGV << QStringLiteral("SIGSEGV")
                                            << QStringLiteral("Segmentation fault");
        QTest::newRow("stack overflow") << QStringLiteral("overflow") << SIGSEGV << QStringLiteral("SIGSEGV")
                                        << QStringLiteral("Segmentation fault");
        QTest::newRow("illegal instruction") << QStringLiteral("ill") << SIGILL << QStringLiteral("SIGILL")
                                             << QStringLiteral("Illegal instruction");
        QTest::newRow("bus error") << QStringLiteral("bus") << SIGBUS << QStringLiteral("SIGBUS")
                                   << QStringLiteral("Bus error");
        QTest::newRow("floating point") << QStringLiteral("fpe") << SIGFPE << QStringLiteral("SIGFPE")
                                        << QStringLiteral("Floating-point exception");
        QTest::newRow("abort") << QStringLiteral("abort") << SIGABRT << QStringLiteral("SIGABRT")
                               << QStringLiteral("Aborted");
        // This row dies of SIGABRT, yet the report names the exception's type and message instead
        // of the signal.
        QTest::newRow("uncaught exception")
            << QStringLiteral("exception") << SIGABRT << QStringLiteral("std::runtime_error")
            << QStringLiteral("broken invariant");
    }

    void aFatalDeathLeavesARecordThatTheNextStartSends()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, type);
        QFETCH(QString, value);

        const QTemporaryDir data;
        // The two timestamps bracket the child's run, so the record's time must fall between them.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const ChildDeath death = runCrashingChild(data.path(), mode);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(death.status, QProcess::CrashExit);
        QCOMPARE(death.code, signal); // it still dies of its own signal

        const QStringList files = entriesIn(data.path());
        QCOMPARE(files.size(), 1); // one complete record, nothing partial
        // The file carries the handler's own record name.
        QVERIFY(QDir::match(CrashHandler::recordPattern(), files.first()));
        QFile file(QDir(data.path()).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<CrashRecord> record = CrashRecord::parse(file.readAll());
        file.close();
        QVERIFY(record);
        QVERIFY(record->time().toSecsSinceEpoch() >= before && record->time().toSecsSinceEpoch() <= after);
        QVERIFY(!record->frames().isEmpty());

        CrashReportCollector collector;
        // A fresh reporter over the child's directory stands in for the next start of the agent.
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        test::startReporting(reporter, collector.endpoint().toString());
        QTRY_COMPARE_WITH_TIMEOUT(collector.requests().size(), 1, test::kStateWaitMs);
        const QJsonObject event = collector.events().first();
        QCOMPARE(event.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
        const QJsonObject exception = event.value(QStringLiteral("exception")).toObject();
        QCOMPARE(exception.value(QStringLiteral("type")).toString(), type);
        QCOMPARE(exception.value(QStringLiteral("value")).toString(), value);
        // The report carries one frame for each frame in the record.
        QCOMPARE(exception.value(QStringLiteral("frames")).toArray().size(), record->frames().size());
        // Once it is delivered, the record is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(entriesIn(data.path()).isEmpty(), test::kStateWaitMs);
    }

    void aRecordStaysUntilAnEndpointTakesIt()
    {
        const QTemporaryDir data;
        QCOMPARE(runCrashingChild(data.path(), QStringLiteral("abort")).status, QProcess::CrashExit);
        {
            CrashReportCollector failing;
            // Every request gets 500, so delivery fails and the record must stay.
            failing.answerAll(HttpAnswer::with(500));
            const test::LogCapture log;
            HttpCrashReporter reporter(data.path(), test::environmentWithout());
            test::startReporting(reporter, failing.endpoint().toString());
            // Waiting for the reporter's one log line means the attempt is over before the files
            // are counted.
            QTRY_COMPARE_WITH_TIMEOUT(
                log.messages(QStringLiteral("CrashReporter")).size(), 1, test::kStateWaitMs);
            QCOMPARE(entriesIn(data.path()).size(), 1);
        }
        // The failing collector and reporter are gone before a working endpoint takes the record.
        CrashReportCollector collector;
        HttpCrashReporter reporter(data.path(), test::environmentWithout());
        test::startReporting(reporter, collector.endpoint().toString());
        QTRY_VERIFY_WITH_TIMEOUT(entriesIn(data.path()).isEmpty(), test::kStateWaitMs);
        QCOMPARE(collector.requests().size(), 1);
    }

    // A record tells where the agent was: for the owner alone, as the folders it creates.
    void recordsAndTheirFoldersAreForTheOwnerAlone()
    {
        // Under 022 the defaults would be 0755 folders and 0644 files; the handler must narrow
        // them.
        const test::ScopedUmask usual(022); // the child inherits it
        const QTemporaryDir root;
        // Neither folder exists yet: the child creates both levels.
        const QString data = root.path() + QStringLiteral("/ondrel-agent");
        const QString records = data + QStringLiteral("/crash-reports");
        QCOMPARE(runCrashingChild(records, QStringLiteral("abort")).status, QProcess::CrashExit);

        QCOMPARE(test::fileMode(data), QStringLiteral("0700"));
        QCOMPARE(test::fileMode(records), QStringLiteral("0700"));
        const QStringList files = entriesIn(records);
        QCOMPARE(files.size(), 1);
        QCOMPARE(test::fileMode(QDir(records).filePath(files.first())), QStringLiteral("0600"));
    }

    // The record and its partial copy are the handler's own names: links standing there
    // are replaced, and the files they point at are left as they were.
    void linksInTheRecordsPlaceAreReplaced()
    {
        const QTemporaryDir data;
        const QTemporaryDir elsewhere;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With "announce", the child prints its record path and then waits for "crash" on stdin,
        // leaving time to plant the links.
        child.start(QStringLiteral(ONDREL_CRASHING_CHILD),
            { data.path(), QStringLiteral("abort"), QStringLiteral("announce") });
        QVERIFY(child.waitForReadyRead(60'000));
        const QString record = QString::fromLocal8Bit(child.readLine().trimmed());
        // The partial copy sits beside the record as a dot file; a record named r.json, for
        // example, has .r.partial.
        const QString partial = QFileInfo(record).path() + QStringLiteral("/.")
            + QFileInfo(record).completeBaseName() + QStringLiteral(".partial");
        QStringList kept;
        // Each link points at a file elsewhere holding "kept", so any write through a link would
        // show in that file.
        for (const QString &link : { record, partial }) {
            kept << elsewhere.filePath(QFileInfo(link).fileName());
            QFile file(kept.last());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept\n");
            file.close();
            QVERIFY(QFile::link(kept.last(), link));
        }
        child.write("crash\n");
        QVERIFY(child.waitForFinished(60'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Only the record is left: the partial link did not survive.
        QCOMPARE(entriesIn(data.path()), QStringList { QFileInfo(record).fileName() });
        QVERIFY(!QFileInfo(record).isSymLink());
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(CrashRecord::parse(file.readAll()));
        // The files the links pointed at are unchanged.
        for (const QString &path : kept) {
            QFile target(path);
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), "kept\n");
        }
    }

    void oneHandlerAtATimeAndTheOldDispositionsComeBack()
    {
        const QTemporaryDir data;
        struct sigaction original
        {
        };
        // The original SIGSEGV disposition and terminate handler are saved to compare after both
        // handlers are gone.
        QCOMPARE(::sigaction(SIGSEGV, nullptr, &original), 0);
        const std::terminate_handler originalTerminate = std::get_terminate();
        {
            const CrashHandler first(data.path());
            QVERIFY(first.isInstalled());
            QVERIFY(first.recordPath().startsWith(data.path() + QLatin1Char('/')));
            struct sigaction installed
            {
            };
            ::sigaction(SIGSEGV, nullptr, &installed);
            QVERIFY(installed.sa_handler != original.sa_handler);

            const test::LogCapture log;
            // A second handler while the first is installed does not install itself and logs one
            // line.
            const CrashHandler second(data.path());
            QVERIFY(!second.isInstalled());
            QCOMPARE(log.messages(QStringLiteral("CrashHandler")).size(), 1);
        }
        struct sigaction restored
        {
        };
        ::sigaction(SIGSEGV, nullptr, &restored);
        // Destroying the installed handler puts both the signal disposition and the terminate
        // handler back.
        QVERIFY(restored.sa_handler == original.sa_handler);
        QVERIFY(std::get_terminate() == originalTerminate);
        // Installing and removing a handler writes no record.
        QVERIFY(entriesIn(data.path()).isEmpty());

        // Once the first is gone, a new handler can install again.
        const CrashHandler again(data.path());
        QVERIFY(again.isInstalled());
    }
};

ONDREL_TEST(CrashHandlerTest)
#include "tst_CrashHandler.moc"
