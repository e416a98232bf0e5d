// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "config/AgentIdentity.h"
#include "support/LogCapture.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using ondrel::test::TempEnvironment;

class AgentIdentityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdOnceAsLowerCaseUuid()
    {
        const TempEnvironment env;
        // With nothing stored, the first call creates an identifier.
        const QString first = agentID(Settings());
        // This is the 8-4-4-4-12 shape, in lower-case hex digits only.
        static const QRegularExpression shape(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY2(shape.match(first).hasMatch(), qPrintable(first));
        // The identifier is stored in the user defaults under the key "agentID".
        QCOMPARE(env.readDefaults().value(QStringLiteral("agentID")).toString(), first);
        // A new Settings object reads the stored value back, instead of making another.
        QCOMPARE(agentID(Settings()), first);
    }

    void storedValueReturnedUnchanged()
    {
        const TempEnvironment env;
        // A stored value in upper case comes back as it is, not lower-cased.
        const QString upper = QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");
        env.writeDefaults({ { QStringLiteral("agentID"), upper } });
        QCOMPARE(agentID(Settings()), upper);
    }

    void neverTakenFromTheManagedConfiguration()
    {
        const TempEnvironment env;
        // A managed file that carries agentID is ignored, since this key's store is UserDefaults.
        env.writeManaged({ { QStringLiteral("agentID"), QStringLiteral("managed-id") } });
        QVERIFY(agentID(Settings()) != QStringLiteral("managed-id"));
    }

    void keptForTheProcessWhenItCannotBeStored_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("settings folder cannot be created") << true;
        QTest::newRow("settings file cannot be read") << false;
    }
    void keptForTheProcessWhenItCannotBeStored()
    {
        QFETCH(bool, folderIsAFile);
        const TempEnvironment env;
        // Stands in for a read-only home or a file of another user, which root could still use.
        if (folderIsAFile) {
            QDir().mkpath(env.configHome());
            // A plain file put where the defaults folder should go means that folder cannot be
            // created.
            QFile blocker(QFileInfo(env.defaultsPath()).absolutePath());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // A folder at the defaults file's own path means the file cannot be read as a file.
            QVERIFY(QDir().mkpath(env.defaultsPath()));
        }
        const test::LogCapture capture;
        const Settings settings;
        // A copy and the original must give the same identifier for the process, even though none
        // could be stored.
        const Settings copy = settings;
        const QString first = agentID(settings);
        QCOMPARE(agentID(copy), first);
        QCOMPARE(agentID(settings), first);
        // Three calls still log exactly one critical message about the identifier.
        QCOMPARE(capture.messages(QStringLiteral("Settings"), QtCriticalMsg)
                     .filter(QStringLiteral("agent identifier"))
                     .size(),
            1);
    }

    void versionStrings()
    {
        QVERIFY(!agentVersion().isEmpty());
        QVERIFY(agentVersion() != QStringLiteral("Unknown"));
        QVERIFY(!agentBuild().isEmpty());
        // An empty version text maps to "Unknown"; any other text is kept.
        QCOMPARE(versionOrUnknown(""), QStringLiteral("Unknown"));
        QCOMPARE(versionOrUnknown("1.2"), QStringLiteral("1.2"));
    }
};

ONDREL_TEST(AgentIdentityTest)
#include "tst_AgentIdentity.moc"
