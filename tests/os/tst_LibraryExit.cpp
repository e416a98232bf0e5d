// SPDX-License-Identifier: MIT
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "support/TestRegistry.h"

namespace {

/// "status N" or "signal N".
QString ending(const QProcess &child)
{
    return child.exitStatus() == QProcess::NormalExit ? QStringLiteral("status %1").arg(child.exitCode())
                                                      : QStringLiteral("signal %1").arg(child.exitCode());
}

} // namespace

class LibraryExitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLibrarysExitEndsBeforeAnythingIsDestroyed_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QByteArray>("output");
        // exit() runs the destructors of statics made after an atexit() handler first: ours
        // runs before all of them.
        QTest::newRow("exit on the main thread")
            << QStringLiteral("main") << QStringLiteral("status 0") << QByteArray("caught\n");
        QTest::newRow("exit on another thread")
            << QStringLiteral("thread") << QStringLiteral("status 0") << QByteArray("destroyed\ncaught\n");
        // A crash is never hidden behind the end's clean status, nor its record cut short.
        QTest::newRow("exit while a crash is recorded")
            << QStringLiteral("crashing") << QStringLiteral("signal %1").arg(SIGSEGV)
            << QByteArray("caught\n");
        QTest::newRow("a crash once the process is ending")
            << QStringLiteral("ending") << QStringLiteral("signal %1").arg(SIGSEGV) << QByteArray();
    }

    void aLibrarysExitEndsBeforeAnythingIsDestroyed()
    {
        QFETCH(QString, mode);
        QFETCH(QString, ending);
        QFETCH(QByteArray, output);
        const QTemporaryDir records;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ONDREL_LIBRARY_EXIT_CHILD), { mode, records.path() });
        QVERIFY(child.waitForFinished(60'000));
        QCOMPARE(::ending(child), ending);
        QCOMPARE(child.readAllStandardOutput(), output);
        // Neither a record begun and cut short by the end, nor one the end let through.
        QCOMPARE(QDir(records.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

ONDREL_TEST(LibraryExitTest)
#include "tst_LibraryExit.moc"
