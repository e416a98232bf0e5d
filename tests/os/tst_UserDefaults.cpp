// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

#include "FifoWatchdog.h"
#include "os/files/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/ScopedUmask.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WithoutFileAccessOverride.h"

using namespace ondrel;
using ondrel::test::TempEnvironment;

class UserDefaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standardPathFollowsXdgConfigHome()
    {
        const TempEnvironment env;
        // standardPath must equal the path TempEnvironment gives for its temporary settings file.
        QCOMPARE(UserDefaults::standardPath(), env.defaultsPath());
    }

    void typesSurviveAWriteAndRead()
    {
        const TempEnvironment env;
        const UserDefaults defaults;
        // 1700000000123 is beyond 32 bits but below 2^53, so it survives storage as a JSON double
        // exactly.
        QVERIFY(defaults.setValue(QStringLiteral("n"), 1700000000123LL));
        QVERIFY(defaults.setValue(QStringLiteral("b"), true));
        QVERIFY(defaults.setValue(QStringLiteral("s"), QStringLiteral("ü")));
        // Read straight from disk to check the stored JSON types, not only what UserDefaults hands
        // back.
        const QJsonObject stored = env.readDefaults();
        QVERIFY(stored.value(QStringLiteral("n")).isDouble());
        QVERIFY(stored.value(QStringLiteral("b")).isBool());
        QCOMPARE(defaults.integer(QStringLiteral("n")), 1700000000123LL);
        QCOMPARE(defaults.boolean(QStringLiteral("b")), true);
        QCOMPARE(defaults.string(QStringLiteral("s")), std::optional(QStringLiteral("ü")));
    }

    // Qt's reader takes a U+FEFF that starts a string for a byte-order mark: "\uFEFFk" would
    // come back as a second "k", and the next write would keep only one of them.
    void keysAndTextsStartingWithZeroWidthNoBreakSpaceSurviveAWrite()
    {
        const TempEnvironment env;
        const UserDefaults defaults;
        const QString feff(QChar(0xFEFF));
        QVERIFY(defaults.setValue(QStringLiteral("k"), QStringLiteral("plain")));
        // Both the key and its value start with U+FEFF.
        QVERIFY(defaults.setValue(feff + u'k', feff + u'v'));
        // A third write rewrites the file from what was read back, so a doubled or merged key
        // would show up by now.
        QVERIFY(defaults.setValue(QStringLiteral("other"), true));
        QCOMPARE(defaults.string(QStringLiteral("k")), std::optional(QStringLiteral("plain")));
        QCOMPARE(defaults.string(feff + u'k'), std::optional(feff + u'v'));
    }

    void readsAreFresh()
    {
        const TempEnvironment env;
        const UserDefaults defaults;
        // Before any file exists, the key reads as nullopt.
        QCOMPARE(defaults.string(QStringLiteral("k")), std::nullopt);
        // The file is changed without this instance; the next read must see it, so values are not
        // kept from an earlier read.
        env.writeDefaults({ { QStringLiteral("k"), QStringLiteral("v") } });
        QCOMPARE(defaults.string(QStringLiteral("k")), std::optional(QStringLiteral("v")));
    }

    void booleanRule_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("expected");
        // Undefined stands for an absent key: booleanRule leaves it out of the object.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("zero") << QJsonValue(0) << false;
        // Any non-zero number is true, negatives and fractions included.
        QTest::newRow("non-zero") << QJsonValue(-2) << true;
        QTest::newRow("fraction") << QJsonValue(0.5) << true;
        QTest::newRow("YES") << QJsonValue(QStringLiteral("YES")) << true;
        QTest::newRow("blank then t") << QJsonValue(QStringLiteral("  true")) << true;
        // Among strings, "YES", "  true" with its leading blanks, and "7" are true, while "0",
        // "no" and "" are false.
        QTest::newRow("digit 7") << QJsonValue(QStringLiteral("7")) << true;
        QTest::newRow("digit 0") << QJsonValue(QStringLiteral("0")) << false;
        QTest::newRow("no") << QJsonValue(QStringLiteral("no")) << false;
        QTest::newRow("empty string") << QJsonValue(QStringLiteral("")) << false;
        // Arrays and null are false whatever they hold.
        QTest::newRow("array") << QJsonValue(QJsonArray { true }) << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    }

    void booleanRule()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, expected);
        const TempEnvironment env;
        QJsonObject object;
        if (!stored.isUndefined())
            object.insert(QStringLiteral("k"), stored);
        env.writeDefaults(object);
        // A fresh instance reads the file written just above.
        QCOMPARE(UserDefaults().boolean(QStringLiteral("k")), expected);
    }

    void stringReadOfANumberIsNone()
    {
        const TempEnvironment env;
        env.writeDefaults({ { QStringLiteral("k"), 42 } });
        // A number is not turned into text for string(), while integer() still reads it.
        QCOMPARE(UserDefaults().string(QStringLiteral("k")), std::nullopt);
        QCOMPARE(UserDefaults().integer(QStringLiteral("k")), 42);
    }

    void corruptFileReadsEmptyAndIsMovedAsideBeforeAWrite_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not json") << QByteArray("{ \"agentID\": ");
        // Valid JSON that is not an object counts as corrupt, just like truncated text.
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("scalar") << QByteArray("true");
    }

    void corruptFileReadsEmptyAndIsMovedAsideBeforeAWrite()
    {
        QFETCH(QByteArray, contents);
        const TempEnvironment env;
        env.writeDefaultsRaw(contents);
        const test::LogCapture log;
        const UserDefaults defaults;
        QCOMPARE(defaults.value(QStringLiteral("agentID")), QJsonValue(QJsonValue::Undefined));
        // Loading the corrupt file logs exactly one critical message.
        QCOMPARE(log.messages(QStringLiteral("Settings"), QtCriticalMsg).size(), 1);

        // The write succeeds. The old bytes are kept unchanged in a ".corrupt" file beside it, and
        // the new file holds only k.
        QVERIFY(defaults.setValue(QStringLiteral("k"), 1));
        QFile aside(env.defaultsPath() + QStringLiteral(".corrupt"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), contents);
        QCOMPARE(env.readDefaults(), QJsonObject({ { QStringLiteral("k"), 1 } }));
    }

    void failedWriteIsReported()
    {
        const TempEnvironment env;
        // A folder where the file should be makes the atomic write fail.
        const UserDefaults defaults(env.root());
        const test::LogCapture log;
        // A failed write returns false and logs at critical level.
        QVERIFY(!defaults.setValue(QStringLiteral("k"), 1));
        QVERIFY(!log.messages(QStringLiteral("Settings"), QtCriticalMsg).isEmpty());
    }

    void unreadableFileIsNeverReplaced()
    {
        const TempEnvironment env;
        env.writeDefaults({ { QStringLiteral("agentID"), QStringLiteral("kept") } });
        // Write-only for the owner, so the file cannot be read before a write.
        QFile::setPermissions(env.defaultsPath(), QFileDevice::WriteOwner);
        const test::WithoutFileAccessOverride asUser;
        const test::LogCapture log;
        // A file that could not be read is never replaced with one holding only k; setValue fails
        // instead.
        QVERIFY(!UserDefaults().setValue(QStringLiteral("k"), 1));
        QVERIFY(!log.messages(QStringLiteral("Settings"), QtCriticalMsg).isEmpty());
        // Read permission is given back so the test can check that the old contents survived.
        QFile::setPermissions(env.defaultsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(env.readDefaults(), QJsonObject({ { QStringLiteral("agentID"), QStringLiteral("kept") } }));
    }

    // A FIFO held open() until a writer came; a huge file was read and parsed at every write.
    void notASmallRegularFileIsUnreadableAndNeverReplaced_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("over 1 MiB") << false;
    }

    void notASmallRegularFileIsUnreadableAndNeverReplaced()
    {
        QFETCH(bool, fifo);
        const TempEnvironment env;
        const QString path = env.defaultsPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray large
            = "{\"agentID\":\"kept\",\"padding\":\"" + QByteArray(1024 * 1024, 'x') + "\"}";
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            env.writeDefaultsRaw(large);

        const test::FifoWatchdog watchdog(path);
        const test::LogCapture log;
        const UserDefaults defaults;
        // Both cases read as an empty object, with one critical message that names the path.
        QCOMPARE(defaults.values(), QJsonObject());
        const QStringList errors = log.messages(QStringLiteral("Settings"), QtCriticalMsg);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(path));

        // The write is refused, and the file at the path stays as it was.
        QVERIFY(!defaults.setValue(QStringLiteral("k"), 1));
        QVERIFY(!watchdog.fired());
        const QFileInfo after(path);
        if (fifo) {
            struct stat status = {};
            // lstat is used, not stat, so the check looks at the path itself and finds it still a
            // FIFO.
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
            QVERIFY(S_ISFIFO(status.st_mode));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == large);
        }
        // Unlike a corrupt file, nothing is moved aside here.
        QVERIFY(!QFile::exists(path + QStringLiteral(".corrupt")));
    }

    // defaults.json holds the fingerprint URL with its access token and the agent's
    // identifiers: for the owner alone, whatever the umask; folders that exist keep their mode.
    void writtenForTheOwnerAlone_data()
    {
        QTest::addColumn<int>("folderBefore"); // mode of an existing settings folder; 0: none
        QTest::addColumn<int>("fileBefore"); // mode of an existing settings file; 0: none
        QTest::addColumn<QString>("folderAfter");

        QTest::newRow("first write") << 0 << 0 << QStringLiteral("0700");
        QTest::newRow("folder there") << 0755 << 0 << QStringLiteral("0755");
        QTest::newRow("file from before, open to all") << 0755 << 0644 << QStringLiteral("0755");
    }

    void writtenForTheOwnerAlone()
    {
        QFETCH(int, folderBefore);
        QFETCH(int, fileBefore);
        QFETCH(QString, folderAfter);

        // Under umask 022, files would normally be created 0644 and folders 0755; the results must
        // be stricter anyway.
        const test::ScopedUmask usual(022);
        const TempEnvironment env;
        const QString folder = QFileInfo(env.defaultsPath()).absolutePath();
        if (folderBefore) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderBefore)), 0);
        } else {
            // $XDG_CONFIG_HOME itself missing too: made 0700, as the XDG convention asks.
            QVERIFY(QDir(env.configHome()).removeRecursively());
        }
        if (fileBefore) {
            // A settings file from before, then opened to everyone with chmod.
            env.writeDefaults({ { QStringLiteral("agentID"), QStringLiteral("kept") } });
            QCOMPARE(::chmod(QFile::encodeName(env.defaultsPath()).constData(), mode_t(fileBefore)), 0);
        }

        QVERIFY(UserDefaults().setValue(QStringLiteral("k"), 1));
        // The file ends up 0600 in every row, even when it was 0644 before.
        QCOMPARE(test::fileMode(env.defaultsPath()), QStringLiteral("0600"));
        // An existing folder keeps its mode; one the write creates is made 0700.
        QCOMPARE(test::fileMode(folder), folderAfter);
        // The config home is recreated 0700 only in the row that removed it; otherwise it keeps
        // the 0755 it got under the umask.
        QCOMPARE(
            test::fileMode(env.configHome()), folderBefore ? QStringLiteral("0755") : QStringLiteral("0700"));
        // The value is readable after the mode changes.
        QCOMPARE(UserDefaults().integer(QStringLiteral("k")), 1);
    }

    // People keep their settings elsewhere and link them in: the link stays, its file is
    // read and written (unlike the files only the agent makes).
    void aSettingsFileKeptAsALinkIsFollowed()
    {
        const TempEnvironment env;
        const QString kept = env.root() + QStringLiteral("/dotfiles/defaults.json");
        QVERIFY(QDir().mkpath(QFileInfo(kept).absolutePath()));
        QVERIFY(QDir().mkpath(QFileInfo(env.defaultsPath()).absolutePath()));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(R"({"agentID":"kept"})") > 0);
        file.close();
        // The settings path becomes a symlink to the file kept under dotfiles.
        QVERIFY(QFile::link(kept, env.defaultsPath()));

        const UserDefaults defaults;
        QCOMPARE(defaults.string(QStringLiteral("agentID")), std::optional(QStringLiteral("kept")));
        QVERIFY(defaults.setValue(QStringLiteral("k"), 1));
        // After the write the path is still a link to the same target, not a regular file put in
        // its place.
        QCOMPARE(QFileInfo(env.defaultsPath()).symLinkTarget(), kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new key lands in the target file. The match relies on the writer putting a space
        // after the colon.
        QVERIFY(file.readAll().contains("\"k\": 1"));
    }
};

ONDREL_TEST(UserDefaultsTest)
#include "tst_UserDefaults.moc"
