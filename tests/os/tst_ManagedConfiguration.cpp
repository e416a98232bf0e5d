// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

#include "FifoWatchdog.h"
#include "os/files/ManagedConfiguration.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using ondrel::test::TempEnvironment;

class ManagedConfigurationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsToEtcXdg()
    {
        const TempEnvironment env;
        // With XDG_CONFIG_DIRS unset, the standard directories fall back to /etc/xdg alone.
        qunsetenv("XDG_CONFIG_DIRS");
        QCOMPARE(ManagedConfiguration::standardDirs(), QStringList { QStringLiteral("/etc/xdg") });
    }

    void firstFolderThatHoldsAFileWins()
    {
        const TempEnvironment env;
        const QString empty = env.root() + QStringLiteral("/empty");
        const QString second = env.root() + QStringLiteral("/second");
        // The first directory exists but holds no managed.json, so the search must pass over it to
        // the second.
        QDir().mkpath(empty);
        QDir().mkpath(second + QStringLiteral("/ondrel-agent"));
        QFile file(second + QStringLiteral("/ondrel-agent/managed.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The JSON escape \/ decodes to a plain slash, as the comparison below expects.
        file.write(R"({"agentEndpoint": "https:\/\/platform.test/api"})");
        file.close();
        // A colon-separated list, searched in order, with the empty directory first.
        qputenv("XDG_CONFIG_DIRS", (empty + QLatin1Char(':') + second).toUtf8());

        const ManagedConfiguration managed;
        QCOMPARE(managed.path(), file.fileName());
        QCOMPARE(managed.dictionary().value(QStringLiteral("agentEndpoint")).toString(),
            QStringLiteral("https://platform.test/api"));
    }

    void unreadableFileIsEmptyAndNeverRewritten()
    {
        const TempEnvironment env;
        env.writeManagedRaw("not json");
        // Text that is not JSON gives an empty dictionary; the lines below require that the file
        // keeps its bytes and that no .corrupt copy is made beside it.
        QVERIFY(ManagedConfiguration().dictionary().isEmpty());
        QFile file(env.managedPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not json"));
        QVERIFY(!QFile::exists(env.managedPath() + QStringLiteral(".corrupt")));
    }

    // Root's file, but a FIFO or a huge file there must not stop the agent's start.
    void notASmallRegularFileIsEmpty_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("over 1 MiB") << false;
    }

    void notASmallRegularFileIsEmpty()
    {
        QFETCH(bool, fifo);
        const TempEnvironment env;
        const QString path = env.managedPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // mkfifo returns 0 on success; a reader that opened this FIFO would block waiting for a
        // writer.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            env.writeManagedRaw("{\"agentEndpoint\":\"" + QByteArray(1024 * 1024, 'x') + "\"}");

        const test::FifoWatchdog watchdog(path);
        const ManagedConfiguration managed;
        // The path is still reported though its contents are ignored, and the watchdog must not
        // have fired while the configuration was read.
        QCOMPARE(managed.path(), path);
        QVERIFY(managed.dictionary().isEmpty());
        QVERIFY(!watchdog.fired());
    }
};

ONDREL_TEST(ManagedConfigurationTest)
#include "tst_ManagedConfiguration.moc"
