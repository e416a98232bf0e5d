// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "config/Settings.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

// The space before the brace makes kOn exactly as long as kOff.
const QByteArray kOn = R"({"debugEnabled": true })";
const QByteArray kOff = R"({"debugEnabled": false})"; // as long as kOn: a size check cannot tell

// This writes into the file that already exists at the path, so the file stays the same one.
// Truncate drops the old contents first, and the folder is created if missing.
void writeInPlace(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// QSaveFile writes a temporary file and renames it over `path` on commit(), so `path` then names a
// new file.
void replaceAtomically(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.commit());
}

enum class Change { WriteInPlace, ReplaceAtomically, Delete };

} // namespace

// Registering the type is what lets Change serve as a QTest data column.
Q_DECLARE_METATYPE(Change)

/// Settings::watched(): the files are read again once a watcher saw them change.
class WatchedSettingsTest : public QObject
{
    Q_OBJECT

private:
    // All test functions share one temporary folder; init() empties it before each one.
    QTemporaryDir m_dir;

    QString userPath() const { return m_dir.filePath(QStringLiteral("home/ondrel-agent/defaults.json")); }
    QString managedDir(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString managedPath(const char *dir) const
    {
        return managedDir(dir) + QStringLiteral("/ondrel-agent/managed.json");
    }

    // The managed folders are listed etc-first, then etc-second. The row "managed file created in
    // an earlier folder" shows that a file in etc-first wins over one in etc-second.
    Settings watched() const
    {
        return Settings::watched(UserDefaults(userPath()),
            ManagedConfiguration({ managedDir("etc-first"), managedDir("etc-second") }));
    }

private Q_SLOTS:
    void init()
    {
        // Removing and recreating the folder leaves it empty, with no home/ subfolder.
        // folderCreatedLaterIsSeen depends on that absence.
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void changeIsSeen_data()
    {
        QTest::addColumn<QString>("setup"); // the file that exists at first, "off" unless "on"
        QTest::addColumn<QString>("file"); // the file changed: "user", "managed", "managed-first"
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("expected");
        const QString user = QStringLiteral("user");
        const QString managed = QStringLiteral("managed");
        QTest::newRow("user file written in place") << user << user << Change::WriteInPlace << true;
        QTest::newRow("user file replaced atomically") << user << user << Change::ReplaceAtomically << true;
        // In this row only the user folder exists at first, with no file in it.
        QTest::newRow("user file created later") << QString() << user << Change::WriteInPlace << true;
        // In the delete rows the file starts "on", and removing it brings back the absent default,
        // false.
        QTest::newRow("user file deleted") << QStringLiteral("user on") << user << Change::Delete << false;
        QTest::newRow("managed file written in place") << managed << managed << Change::WriteInPlace << true;
        QTest::newRow("managed file replaced atomically")
            << managed << managed << Change::ReplaceAtomically << true;
        QTest::newRow("managed file created in an earlier folder")
            << managed << QStringLiteral("managed-first") << Change::ReplaceAtomically << true;
        QTest::newRow("managed file deleted")
            << QStringLiteral("managed on") << managed << Change::Delete << false;
    }

    void changeIsSeen()
    {
        QFETCH(QString, setup);
        QFETCH(QString, file);
        QFETCH(Change, change);
        QFETCH(bool, expected);
        if (setup.isEmpty())
            QVERIFY(QDir().mkpath(QFileInfo(userPath()).absolutePath()));
        if (setup == u"user")
            writeInPlace(userPath(), kOff);
        if (setup == u"user on")
            writeInPlace(userPath(), kOn);
        if (setup == u"managed")
            writeInPlace(managedPath("etc-second"), kOff);
        // The user file says off and the managed file on, so the value starts true and must fall
        // to false once the managed file is gone.
        if (setup == u"managed on") {
            // The managed "on" wins over the user's "off"; without the managed file it is off.
            writeInPlace(userPath(), kOff);
            writeInPlace(managedPath("etc-second"), kOn);
        }
        const Settings settings = watched();
        // The starting value is the opposite of `expected`, so the poll below passes only if the
        // change was seen.
        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), !expected);

        const QString path = file == u"user" ? userPath()
            : file == u"managed"             ? managedPath("etc-second")
                                             : managedPath("etc-first");
        switch (change) {
        case Change::WriteInPlace:
            writeInPlace(path, kOn);
            break;
        case Change::ReplaceAtomically:
            replaceAtomically(path, kOn);
            break;
        case Change::Delete:
            QVERIFY(QFile::remove(path));
            break;
        }
        // The value is read again and again until it matches or the wait runs out.
        QTRY_COMPARE_WITH_TIMEOUT(
            settings.managedBool(SettingsKey::DebugEnabled), expected, test::kStateWaitMs);
    }

    void everyWriteIsSeenAlsoWithinOneSecondAndAfterAReplacement()
    {
        writeInPlace(userPath(), kOff);
        const Settings settings = watched();
        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), false);
        // An atomic replacement comes first, then two in-place writes of equal size in quick
        // succession. Every one of them must be picked up.
        replaceAtomically(userPath(), kOn);
        QTRY_COMPARE_WITH_TIMEOUT(settings.managedBool(SettingsKey::DebugEnabled), true, test::kStateWaitMs);
        // The replaced file is a new one: writes to it in place must still be noticed.
        writeInPlace(userPath(), kOff);
        QTRY_COMPARE_WITH_TIMEOUT(settings.managedBool(SettingsKey::DebugEnabled), false, test::kStateWaitMs);
        writeInPlace(userPath(), kOn);
        QTRY_COMPARE_WITH_TIMEOUT(settings.managedBool(SettingsKey::DebugEnabled), true, test::kStateWaitMs);
    }

    void folderCreatedLaterIsSeen()
    {
        const Settings settings = watched();
        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), false);
        // The user folder does not exist yet, so the watcher must notice the folder being created,
        // not just the file.
        QVERIFY(!QFileInfo::exists(QFileInfo(userPath()).absolutePath()));
        writeInPlace(userPath(), kOn);
        QTRY_COMPARE_WITH_TIMEOUT(settings.managedBool(SettingsKey::DebugEnabled), true, test::kStateWaitMs);
        // A managed file created later in etc-first, holding off, beats the user's on.
        writeInPlace(managedPath("etc-first"), kOff);
        QTRY_COMPARE_WITH_TIMEOUT(settings.managedBool(SettingsKey::DebugEnabled), false, test::kStateWaitMs);
    }

    void brokenFileIsReportedOncePerChange_data()
    {
        QTest::addColumn<bool>("managedBroken"); // else the user's file is
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QByteArray>("brokenOtherwise");
        QTest::newRow("managed file not JSON") << true << QByteArray("{") << QByteArray("[1");
        // A file of 1 MiB plus one byte counts as broken. The second text is one byte longer, so
        // rewriting it is a real change.
        QTest::newRow("user file over 1 MiB")
            << false << QByteArray(1024 * 1024 + 1, ' ') << QByteArray(1024 * 1024 + 2, ' ');
    }

    // Every change in the settings folders reads both files again; a broken one is reported
    // once, and again only after it changed (seen: 21 lines a minute).
    void brokenFileIsReportedOncePerChange()
    {
        QFETCH(bool, managedBroken);
        QFETCH(QByteArray, broken);
        QFETCH(QByteArray, brokenOtherwise);
        const QString brokenPath = managedBroken ? managedPath("etc-second") : userPath();
        const QString changing = managedBroken ? userPath() : managedPath("etc-second");
        // The broken file is written before Settings is made, so it is reported at the first read.
        writeInPlace(brokenPath, broken);
        writeInPlace(changing, kOff);
        const test::LogCapture log;
        const Settings settings = watched();
        // The copy's reads also fill the log, and the count below shows the report is not repeated
        // for each copy.
        const Settings copy = settings;
        const auto errors = [&log] { return log.messages(QStringLiteral("Settings"), QtCriticalMsg); };

        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), false);
        // Each of the three writes to the other file makes both files be read again. The broken
        // file has not changed, so it must not be reported again.
        for (const QByteArray &contents : { kOn, kOff, kOn }) {
            writeInPlace(changing, contents);
            QTRY_COMPARE_WITH_TIMEOUT(
                copy.managedBool(SettingsKey::DebugEnabled), contents == kOn, test::kStateWaitMs);
        }
        // Exactly one report in all, and it names the broken file's path.
        QCOMPARE(errors().size(), 1);
        QVERIFY(errors().constFirst().contains(brokenPath));

        // Changing the broken file's contents allows one new report. The value was on before this,
        // so waiting for false proves that a new read happened.
        writeInPlace(brokenPath, brokenOtherwise);
        writeInPlace(changing, kOff);
        QTRY_COMPARE_WITH_TIMEOUT(settings.managedBool(SettingsKey::DebugEnabled), false, test::kStateWaitMs);
        QCOMPARE(errors().size(), 2);
    }

    void ownWritesAreSeenAtTheNextRead()
    {
        const Settings settings = watched();
        const Settings copy = settings;
        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), false);
        QCOMPARE(settings.integer(SettingsKey::FingerprintExpiry), 0);
        // No turn of the event loop in between: a write through any copy is seen at once.
        QVERIFY(copy.setBool(SettingsKey::DebugEnabled, true));
        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), true);
        QVERIFY(settings.setInteger(SettingsKey::FingerprintExpiry, 42));
        QCOMPARE(copy.integer(SettingsKey::FingerprintExpiry), 42);
        // Removing the key through the copy brings back the absent default, false.
        QVERIFY(copy.remove(SettingsKey::DebugEnabled));
        QCOMPARE(settings.managedBool(SettingsKey::DebugEnabled), false);
    }
};

ONDREL_TEST(WatchedSettingsTest)
#include "tst_WatchedSettings.moc"
