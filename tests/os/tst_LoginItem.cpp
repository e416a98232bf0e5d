// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "BuildInfo.h"
#include "os/desktop/DesktopEntry.h"
#include "os/desktop/LoginItem.h"
#include "os/desktop/LoginItemError.h"
#include "support/ScopedUmask.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;

// Lets QTest::addColumn and QFETCH carry LoginItem::Status.
Q_DECLARE_METATYPE(LoginItem::Status)

namespace {

// The entry file is named after this id, as "<id>.desktop" in the autostart folder.
const QString applicationId = QStringLiteral("app.example.agent");

/// A folder holding a program to register and an autostart folder.
class LoginItemFixture
{
public:
    // m_program is built from m_dir, which works because m_dir is declared first and so is
    // constructed first. The program is an empty file with owner read, write and execute bits,
    // closed when the QFile goes out of scope.
    explicit LoginItemFixture(const QString &programName = QStringLiteral("agent"))
        : m_program(m_dir.filePath(programName))
    {
        QFile program(m_program);
        program.open(QIODevice::WriteOnly);
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return m_program; }
    // Nothing creates this folder until writeEntry or registerItem does.
    QString folder() const { return m_dir.filePath(QStringLiteral("autostart")); }
    QString entryPath() const { return folder() + u'/' + applicationId + QStringLiteral(".desktop"); }
    LoginItem item() const { return LoginItem(folder(), m_program, applicationId); }

    void writeEntry(const QByteArray &text) const
    {
        QDir().mkpath(folder());
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A missing entry reads as empty, the same as the entry column of the "none" row.
    QByteArray readEntry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
};

// Name=Agent differs from the "Ondrel Agent" that registration writes, so a replaced entry always
// differs in its bytes.
QByteArray entryRunning(const QString &program, const QByteArray &extraLines = {})
{
    return "[Desktop Entry]\nType=Application\nName=Agent\nExec=\"" + program.toUtf8() + "\"\n" + extraLines;
}

} // namespace

class LoginItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "before" is the status read before registering, and "overwritten" says whether registerItem
    // replaced the file. Our own entries are kept along with the user's keys. Switched-off entries
    // are kept even when they run another program. Another program's enabled entry, an entry
    // without Exec, or keys outside [Desktop Entry] count as not registered.
    void registrationFollowsTheEntryThatIsThere_data()
    {
        // "%1" in an entry stands for the registered program's path.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<LoginItem::Status>("before");
        QTest::addColumn<bool>("overwritten");

        QTest::newRow("none") << QByteArray() << LoginItem::Status::NotRegistered << true;
        QTest::newRow("ours, with a key the user added")
            << entryRunning(QStringLiteral("%1"), "X-GNOME-Autostart-Delay=10\n")
            << LoginItem::Status::Enabled << false;
        QTest::newRow("ours, explicitly on")
            << entryRunning(QStringLiteral("%1"), "Hidden=false\nX-GNOME-Autostart-enabled=true\n")
            << LoginItem::Status::Enabled << false;
        QTest::newRow("switched off: Hidden") << entryRunning(QStringLiteral("%1"), "Hidden=true\n")
                                              << LoginItem::Status::RequiresApproval << false;
        QTest::newRow("switched off: GNOME key")
            << entryRunning(QStringLiteral("%1"), "X-GNOME-Autostart-enabled=false\n")
            << LoginItem::Status::RequiresApproval << false;
        QTest::newRow("switched off, another program")
            << entryRunning(QStringLiteral("/opt/old/agent"), "Hidden=true\n")
            << LoginItem::Status::RequiresApproval << false;
        QTest::newRow("another program")
            << entryRunning(QStringLiteral("/opt/old/agent")) << LoginItem::Status::NotRegistered << true;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n")
                                 << LoginItem::Status::NotRegistered << true;
        QTest::newRow("keys outside the main group") << QByteArray("[Desktop Action x]\nHidden=true\n")
                + entryRunning(QStringLiteral("/opt/old/agent"))
                                                     << LoginItem::Status::NotRegistered << true;
    }

    // QByteArray::replace changes entry in place, so the later comparison of stored bytes uses the
    // text with the real program path.
    void registrationFollowsTheEntryThatIsThere()
    {
        QFETCH(QByteArray, entry);
        QFETCH(LoginItem::Status, before);
        QFETCH(bool, overwritten);

        const LoginItemFixture fixture;
        if (!entry.isEmpty())
            fixture.writeEntry(entry.replace("%1", fixture.program().toUtf8()));
        const LoginItem item = fixture.item();
        QCOMPARE(item.entryPath(), fixture.entryPath());
        QCOMPARE(item.status(), before);

        item.registerItem();

        const QByteArray stored = fixture.readEntry();
        // Whether the entry was overwritten is judged only by whether the bytes on disk changed.
        QCOMPARE(stored != entry, overwritten);
        QCOMPARE(item.status(), overwritten ? LoginItem::Status::Enabled : before);
        if (overwritten) {
            const DesktopEntry written = DesktopEntry::parse(stored);
            QCOMPARE(written.value(QStringLiteral("Type")), QStringLiteral("Application"));
            QCOMPARE(written.value(QStringLiteral("Name")), QStringLiteral("Ondrel Agent"));
            QCOMPARE(written.value(QStringLiteral("Terminal")), QStringLiteral("false"));
            // Reading the Exec line back must give the program path as its only argument, however
            // the path was quoted.
            QCOMPARE(DesktopEntry::execArguments(*written.value(QStringLiteral("Exec"))),
                QStringList { fixture.program() });
        }
    }

    // A symbolic link to the program next to it counts as the same program, so the entry reads as
    // Enabled.
    void aLinkToTheProgramCountsAsOurs()
    {
        const LoginItemFixture fixture;
        const QString link = QFileInfo(fixture.program()).dir().filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(fixture.program(), link));
        fixture.writeEntry(entryRunning(link));
        QCOMPARE(fixture.item().status(), LoginItem::Status::Enabled);
    }

    // "name" is the program's file name, and "inFile" is how it must appear inside the quoted Exec
    // value. A percent sign is doubled. A double quote, dollar, backtick or backslash is preceded
    // by two backslash characters in the file, as the raw strings show. A tab becomes the two
    // characters backslash and t, and a semicolon is left as it is.
    void execQuotesTheProgramPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("inFile");

        QTest::newRow("blank") << QStringLiteral("Ondrel Agent") << QByteArray("Ondrel Agent");
        QTest::newRow("double quote") << QStringLiteral("say \"hi\"") << QByteArray(R"(say \\"hi\\")");
        QTest::newRow("percent") << QStringLiteral("100%d") << QByteArray("100%%d");
        QTest::newRow("dollar") << QStringLiteral("$HOME") << QByteArray(R"(\\$HOME)");
        QTest::newRow("backtick") << QStringLiteral("a`id`") << QByteArray(R"(a\\`id\\`)");
        QTest::newRow("backslash") << QStringLiteral("back\\slash") << QByteArray(R"(back\\\\slash)");
        QTest::newRow("tab and semicolon") << QStringLiteral("a\tb;c") << QByteArray(R"(a\tb;c)");
    }

    // Enabled afterwards shows that the escaped Exec line reads back as this same path.
    void execQuotesTheProgramPath()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, inFile);

        const LoginItemFixture fixture(name);
        fixture.item().registerItem();

        const QByteArray folder = QFileInfo(fixture.program()).absolutePath().toUtf8();
        const QByteArray expected = "Exec=\"" + folder + '/' + inFile + "\"\n";
        QVERIFY2(fixture.readEntry().contains(expected), fixture.readEntry().constData());
        QCOMPARE(fixture.item().status(), LoginItem::Status::Enabled);
    }

    void failuresThrowWithAReason_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("folder cannot be made") << QStringLiteral("folder");
        QTest::newRow("entry is a folder") << QStringLiteral("entry");
        QTest::newRow("no program") << QStringLiteral("program");
    }

    // The "folder" case puts a regular file where a parent folder belongs. In the "entry" case the
    // entry path is already a directory, and in the "program" case the program is missing; both
    // leave the status NotFound. In each case the description must name the path at fault, and
    // what() must give the same text in UTF-8.
    void failuresThrowWithAReason()
    {
        QFETCH(QString, problem);
        const LoginItemFixture fixture;
        QTemporaryDir scratch;
        QString folder = fixture.folder();
        QString program = fixture.program();
        LoginItem::Status status = LoginItem::Status::NotRegistered;
        if (problem == QStringLiteral("folder")) {
            // A file where a parent folder should be stops root too, unlike permissions.
            QFile blocker(scratch.filePath(QStringLiteral("file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder = blocker.fileName() + QStringLiteral("/autostart");
        } else if (problem == QStringLiteral("entry")) {
            QVERIFY(QDir().mkpath(fixture.entryPath()));
            status = LoginItem::Status::NotFound;
        } else {
            program = scratch.filePath(QStringLiteral("missing"));
            status = LoginItem::Status::NotFound;
        }

        const LoginItem item(folder, program, applicationId);
        try {
            item.registerItem();
            QFAIL("registration succeeded");
        } catch (const LoginItemError &error) {
            QVERIFY2(error.description().contains(problem == QStringLiteral("program") ? program : folder),
                qPrintable(error.description()));
            QCOMPARE(QString::fromUtf8(error.what()), error.description());
        }
        // A failed registration leaves the status as the rows set it: NotRegistered when the
        // folder cannot be made.
        QCOMPARE(item.status(), status);
    }

    // Whoever may change the entry's Exec line runs a program at every login: under any umask
    // the entry is at most 0644, and the folders made for it, up to the XDG ones, are 0700.
    void entryAndFoldersHaveTheirOwnModes_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("entryBefore"); // mode of another program's entry there before; 0: none
        // The rows show the entry gets 0644 with the umask applied, so 077 gives 0600. When an
        // entry is replaced, a looser old mode (0666) still gives 0644, while a tighter one (0600)
        // is kept.
        QTest::addColumn<QString>("entryAfter");

        QTest::newRow("umask 000") << 0 << 0 << QStringLiteral("0644");
        QTest::newRow("umask 022") << 022 << 0 << QStringLiteral("0644");
        QTest::newRow("umask 077") << 077 << 0 << QStringLiteral("0600");
        QTest::newRow("umask 000, an entry open to all replaced") << 0 << 0666 << QStringLiteral("0644");
        QTest::newRow("umask 000, a private entry replaced") << 0 << 0600 << QStringLiteral("0600");
    }

    void entryAndFoldersHaveTheirOwnModes()
    {
        QFETCH(int, umask);
        QFETCH(int, entryBefore);
        QFETCH(QString, entryAfter);

        const LoginItemFixture fixture;
        // "config" stands for a missing $XDG_CONFIG_HOME above the autostart folder.
        const QString config = QFileInfo(fixture.program()).dir().filePath(QStringLiteral("config"));
        const QString folder = config + QStringLiteral("/autostart");
        const LoginItem item(folder, fixture.program(), applicationId);
        // Another program's entry is written so registration replaces it. chmod sets the exact
        // starting mode, since the umask would change the mode given at open.
        if (entryBefore) {
            QVERIFY(QDir().mkpath(folder));
            QFile entry(item.entryPath());
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(entryRunning(QStringLiteral("/opt/old/agent")));
            QCOMPARE(::chmod(QFile::encodeName(item.entryPath()).constData(), mode_t(entryBefore)), 0);
        }

        {
            // The umask is restored when this block ends, so only registerItem runs under it.
            const test::ScopedUmask mask(static_cast<mode_t>(umask));
            item.registerItem();
        }

        QCOMPARE(item.status(), LoginItem::Status::Enabled);
        QCOMPARE(test::fileMode(item.entryPath()), entryAfter);
        // The folder modes are checked only when registerItem made the folders itself.
        if (!entryBefore) {
            QCOMPARE(test::fileMode(folder), QStringLiteral("0700"));
            QCOMPARE(test::fileMode(config), QStringLiteral("0700"));
        }
    }

    // TempEnvironment supplies the config home, and a default-built LoginItem puts its entry under
    // that home's autostart folder, named after the build's bundle identifier.
    void standardPlaceFollowsXdgConfigHome()
    {
        const test::TempEnvironment env;
        QCOMPARE(LoginItem().entryPath(),
            env.configHome() + QStringLiteral("/autostart/")
                + QString::fromLatin1(BuildInfo::bundleIdentifier) + QStringLiteral(".desktop"));
    }
};

ONDREL_TEST(LoginItemTest)
#include "tst_LoginItem.moc"
