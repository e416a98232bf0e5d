// SPDX-License-Identifier: MIT
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

#include "os/process/InstanceGuard.h"
#include "support/ScopedUmask.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;
using Claim = InstanceGuard::Claim;

namespace {

/// The guard program, claiming in a folder; what it says comes on standard output.
struct GuardChild
{
    QProcess process;
    QByteArray output;

    explicit GuardChild(const QString &folder)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ONDREL_INSTANCE_CHILD), { folder });
    }

    ~GuardChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30'000);
        }
    }

    /// Waits (at most 30 s) until it has said `line` `times` times in all.
    bool waitForLine(const QByteArray &line, int times = 1)
    {
        QDeadlineTimer deadline(30'000);
        // What came while the caller's event loop ran is read first.
        output += process.readAllStandardOutput();
        while (output.count(line + '\n') < times && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(10) && process.state() == QProcess::NotRunning)
                break;
            output += process.readAllStandardOutput();
        }
        return output.count(line + '\n') >= times;
    }
};

} // namespace

class InstanceGuardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A second process asks the first to show its window, and starts nothing of its own.
    void aSecondProcessAsksTheFirst()
    {
        const QTemporaryDir folder;
        GuardChild first(folder.path());
        QVERIFY2(first.waitForLine("first"), first.output.constData());

        for (int start = 1; start <= 2; ++start) {
            InstanceGuard second(folder.path());
            QCOMPARE(second.claim(), Claim::Asked);
            QVERIFY2(first.waitForLine("show", start), first.output.constData());
        }
        QVERIFY(QFile::exists(InstanceGuard(folder.path()).lockPath()));
    }

    void aLockNobodyHoldsIsTakenOver_data()
    {
        QTest::addColumn<bool>("killedHolder");
        QTest::newRow("its holder was killed: the lock and the socket file stay") << true;
        QTest::newRow("an empty lock file: a crash cut it short") << false;
    }

    // Then this one listens where the old socket was.
    void aLockNobodyHoldsIsTakenOver()
    {
        QFETCH(bool, killedHolder);
        const QTemporaryDir folder;
        InstanceGuard guard(folder.path());
        if (killedHolder) {
            GuardChild holder(folder.path());
            QVERIFY2(holder.waitForLine("first"), holder.output.constData());
            holder.process.kill();
            QVERIFY(holder.process.waitForFinished(30'000));
            QVERIFY(QFile::exists(guard.socketPath()));
        } else {
            QFile lock(guard.lockPath());
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::exists(guard.lockPath()));

        QCOMPARE(guard.claim(), Claim::First);
        QSignalSpy shows(&guard, &InstanceGuard::showRequested);
        GuardChild next(folder.path());
        QVERIFY2(next.waitForLine("not first"), next.output.constData());
        QTRY_COMPARE_WITH_TIMEOUT(shows.size(), 1, test::kStateWaitMs);
    }

    // A live holder keeps its lock even when it does not listen.
    void aLiveHolderThatDoesNotAnswerKeepsItsLock()
    {
        const QTemporaryDir folder;
        InstanceGuard guard(folder.path(), InstanceGuard::standardName(), std::chrono::milliseconds(50));
        QLockFile holder(guard.lockPath());
        QVERIFY(holder.tryLock(0));
        QCOMPARE(guard.claim(), Claim::Unreachable);
        QVERIFY(holder.isLocked());
        QVERIFY(QFile::exists(guard.lockPath()));
    }

    // A stopped agent's socket still takes connections (the kernel's backlog) and the request,
    // but nobody hears it: that is no answer.
    void aStoppedHolderDoesNotAnswer()
    {
        const QTemporaryDir folder;
        GuardChild first(folder.path());
        QVERIFY2(first.waitForLine("first"), first.output.constData());
        const auto pid = static_cast<pid_t>(first.process.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        InstanceGuard second(folder.path(), InstanceGuard::standardName(), std::chrono::milliseconds(200));
        const Claim claim = second.claim();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QCOMPARE(claim, Claim::Unreachable);
        QVERIFY(QFile::exists(second.lockPath()));
    }

    void aFolderThatCannotHoldTheLockLeavesItUnguarded()
    {
        const QTemporaryDir root;
        const QString folder = root.filePath(u"runtime"_s);
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        InstanceGuard guard(folder);
        QCOMPARE(guard.claim(), Claim::Unguarded);
        QVERIFY(guard.errorString().contains(folder));
    }

    // The lock file says who holds it: nobody else may write there, whatever the umask.
    void theLockIsTheOwnersAlone_data()
    {
        QTest::addColumn<int>("mask"); // the umask
        QTest::addColumn<int>("before"); // mode of a lock file left from before; 0: none
        QTest::newRow("umask 000") << 0 << 0;
        QTest::newRow("umask 022") << 022 << 0;
        QTest::newRow("left open to all") << 0 << 0666;
    }

    void theLockIsTheOwnersAlone()
    {
        QFETCH(int, mask);
        QFETCH(int, before);
        const test::ScopedUmask scoped { mode_t(mask) };
        const QTemporaryDir folder;
        InstanceGuard guard(folder.path());
        if (before) {
            QFile left(guard.lockPath());
            QVERIFY(left.open(QIODevice::WriteOnly));
            QCOMPARE(::chmod(QFile::encodeName(guard.lockPath()).constData(), mode_t(before)), 0);
        }
        QCOMPARE(guard.claim(), Claim::First);
        QCOMPARE(test::fileMode(guard.lockPath()), u"0600"_s);
    }

    void whatStandsInTheirPlaceIsNeverFollowed_data()
    {
        QTest::addColumn<bool>("atLock"); // else at the socket
        QTest::addColumn<QString>("kind");
        for (const bool atLock : { true, false }) {
            for (const QString &kind : { u"link to a file"_s, u"link to nothing"_s, u"FIFO"_s }) {
                QTest::addRow("%s: %s", atLock ? "lock" : "socket", qPrintable(kind)) << atLock << kind;
            }
        }
    }

    // The files are the guard's own: a link in their place is replaced, never written,
    // read or locked through, and whatever it points at is left as it was.
    void whatStandsInTheirPlaceIsNeverFollowed()
    {
        QFETCH(bool, atLock);
        QFETCH(QString, kind);
        const QTemporaryDir folder;
        const QTemporaryDir elsewhere;
        InstanceGuard guard(folder.path());
        const QString path = atLock ? guard.lockPath() : guard.socketPath();
        const QString target = elsewhere.filePath(u"kept"_s);
        if (kind == u"FIFO"_s) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            if (kind == u"link to a file"_s) {
                QFile kept(target);
                QVERIFY(kept.open(QIODevice::WriteOnly));
                kept.write("kept\n");
            }
            QVERIFY(QFile::link(target, path));
        }

        QCOMPARE(guard.claim(), Claim::First);
        const QFileInfo after(path);
        QVERIFY(!after.isSymLink());
        if (atLock)
            QVERIFY(after.isFile());
        QFile kept(target);
        if (kind == u"link to a file"_s) {
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), "kept\n");
            QCOMPARE(test::fileMode(target), u"0644"_s);
        } else {
            QVERIFY(!kept.exists());
        }
        // Listening where it should: a second start is heard (and answered by this loop).
        QSignalSpy shows(&guard, &InstanceGuard::showRequested);
        GuardChild next(folder.path());
        QTRY_COMPARE_WITH_TIMEOUT(shows.size(), 1, test::kStateWaitMs);
        QVERIFY2(next.waitForLine("not first"), next.output.constData());
    }

    // A start asks the holder's own socket only, never another one a link leads to.
    void aLinkInTheSocketsPlaceIsNotAsked()
    {
        const QTemporaryDir elsewhere;
        GuardChild other(elsewhere.path());
        QVERIFY2(other.waitForLine("first"), other.output.constData());
        const QTemporaryDir folder;
        InstanceGuard holder(folder.path());
        QCOMPARE(holder.claim(), Claim::First);
        QVERIFY(QFile::remove(holder.socketPath()));
        QVERIFY(QFile::link(InstanceGuard(elsewhere.path()).socketPath(), holder.socketPath()));

        InstanceGuard second(folder.path(), InstanceGuard::standardName(), std::chrono::milliseconds(200));
        QCOMPARE(second.claim(), Claim::Unreachable);
        InstanceGuard asking(elsewhere.path());
        QCOMPARE(asking.claim(), Claim::Asked);
        QVERIFY2(other.waitForLine("show"), other.output.constData());
        QCOMPARE(other.output.count("show\n"), 1);
    }

    void onlyTheRequestIsHeard_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("shows");
        QTest::newRow("the request") << QList<QByteArray> { "show window\n" } << 1;
        QTest::newRow("the request in pieces") << QList<QByteArray> { "sho", "w wind", "ow\n" } << 1;
        QTest::newRow("the request twice: read once")
            << QList<QByteArray> { "show window\nshow window\n" } << 1;
        QTest::newRow("another request") << QList<QByteArray> { "quit window\n" } << 0;
        QTest::newRow("a flood") << QList<QByteArray> { QByteArray(1 << 20, 'x') } << 0;
        QTest::newRow("nothing") << QList<QByteArray> {} << 0;
        QTest::newRow("half the request, then nothing") << QList<QByteArray> { "show" } << 0;
    }

    // Whatever a peer sends, the guard reads no more than the request and ends the
    // connection: at once, or after the time-out when the peer stalls.
    void onlyTheRequestIsHeard()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, shows);
        const QTemporaryDir folder;
        InstanceGuard guard(folder.path(), InstanceGuard::standardName(), std::chrono::milliseconds(100));
        QCOMPARE(guard.claim(), Claim::First);
        QSignalSpy requests(&guard, &InstanceGuard::showRequested);

        QLocalSocket peer;
        peer.connectToServer(guard.socketPath());
        QVERIFY(peer.waitForConnected(10'000));
        for (const QByteArray &chunk : chunks) {
            peer.write(chunk);
            QTRY_COMPARE_WITH_TIMEOUT(peer.bytesToWrite(), 0, test::kStateWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, test::kStateWaitMs);
        QCOMPARE(requests.size(), shows);
        QCOMPARE(peer.readAll().size(), shows); // one byte in answer to the request, else none
    }
};

ONDREL_TEST(InstanceGuardTest)
#include "tst_InstanceGuard.moc"
