// SPDX-License-Identifier: MIT
#include "os/desktop/LoginItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "BuildInfo.h"
#include "os/desktop/LoginItemError.h"
#include "os/files/PrivateFile.h"

namespace ondrel {

namespace {

/// At most 0644: the entry is no secret, but only its owner may change it.
constexpr QFileDevice::Permissions kAtMostReadableByAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

// Manages the autostart entry file that launches the executable at login. inspect() reads the file
// at entryPath() and classifies it as missing, ours, foreign or switched off. registerItem()
// writes a fresh entry only for a missing or foreign one, and status() maps the same
// classification to a Status. The folder, executable and id are fixed at construction, so every
// call looks at the same file.
LoginItem::LoginItem(QString autostartFolder, QString executablePath, QString applicationId)
    : m_folder(std::move(autostartFolder))
    , m_executable(std::move(executablePath))
    , m_applicationId(std::move(applicationId))
{ }

QString LoginItem::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
}

QString LoginItem::runningExecutable()
{
    return QCoreApplication::applicationFilePath();
}

QString LoginItem::standardApplicationId()
{
    return QString::fromLatin1(BuildInfo::bundleIdentifier);
}

QString LoginItem::entryPath() const
{
    // A folder of /a/autostart and an id of x.y give /a/autostart/x.y.desktop.
    return m_folder + u'/' + m_applicationId + QStringLiteral(".desktop");
}

void LoginItem::registerItem() const
{
    // Checked first, so no entry is ever written for a path that cannot run.
    if (!executableExists())
        throw LoginItemError(QStringLiteral("The executable %1 does not exist").arg(m_executable));
    const Entry entry = inspect();
    // A foreign entry at this path is overwritten; a switched-off one is left as the user's
    // choice.
    if (entry == Entry::Ours || entry == Entry::SwitchedOff)
        return;

    // Whoever may change the entry's Exec line runs a program at the user's every login.
    if (!makePrivateFolder(m_folder))
        throw LoginItemError(QStringLiteral("Cannot create the folder %1").arg(m_folder));
    // QSaveFile writes to a temporary file and renames it on commit(), so a failure leaves any old
    // entry whole.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        throw LoginItemError(QStringLiteral("Cannot write %1: %2").arg(entryPath(), file.errorString()));
    // A new copy starts with the umask's mode, 0666 under umask 000; narrowed before the first byte.
    file.setPermissions(file.permissions() & kAtMostReadableByAll);
    // A write error is recorded by QSaveFile and makes commit() fail below.
    file.write(newEntryText());
    if (!file.commit())
        throw LoginItemError(QStringLiteral("Cannot write %1: %2").arg(entryPath(), file.errorString()));
}

LoginItem::Status LoginItem::status() const
{
    if (!executableExists())
        return Status::NotFound;
    // A read error from inspect() becomes NotFound instead of a throw.
    try {
        switch (inspect()) {
        case Entry::Ours:
            return Status::Enabled;
        case Entry::SwitchedOff:
            return Status::RequiresApproval;
        case Entry::Missing:
        case Entry::Foreign:
            return Status::NotRegistered;
        }
    } catch (const LoginItemError &) { }
    // Reached only after a caught read error, since every Entry value returns inside the switch.
    return Status::NotFound;
}

LoginItem::Entry LoginItem::inspect() const
{
    QFile file(entryPath());
    if (!file.exists())
        return Entry::Missing;
    if (!file.open(QIODevice::ReadOnly))
        throw LoginItemError(QStringLiteral("Cannot read %1: %2").arg(entryPath(), file.errorString()));
    const DesktopEntry entry = DesktopEntry::parse(file.readAll());
    // Hidden switches the entry off only when true, and X-GNOME-Autostart-enabled only when
    // explicitly false. Missing or unparsable values leave it on.
    const bool switchedOff = entry.boolean(QStringLiteral("Hidden"), false)
        || !entry.boolean(QStringLiteral("X-GNOME-Autostart-enabled"), true);
    // Checked before Exec, so a switched-off entry stays the user's even when it runs another
    // program.
    if (switchedOff)
        return Entry::SwitchedOff;
    return runsUs(entry) ? Entry::Ours : Entry::Foreign;
}

bool LoginItem::runsUs(const DesktopEntry &entry) const
{
    const QStringList arguments
        = DesktopEntry::execArguments(entry.value(QStringLiteral("Exec")).value_or(QString()));
    if (arguments.isEmpty())
        return false;
    // An exact string match settles the common case without touching the file system.
    if (arguments.first() == m_executable)
        return true;
    // A link to our program (an installer's /usr/bin entry) runs us too.
    const QString canonical = QFileInfo(arguments.first()).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so two missing files never
    // count as equal.
    return !canonical.isEmpty() && canonical == QFileInfo(m_executable).canonicalFilePath();
}

bool LoginItem::executableExists() const
{
    const QFileInfo info(m_executable);
    // Directories and non-executable files also fail.
    return !m_executable.isEmpty() && info.isFile() && info.isExecutable();
}

QByteArray LoginItem::newEntryText() const
{
    DesktopEntry entry;
    entry.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.setValue(QStringLiteral("Name"), QString::fromUtf8(BuildInfo::applicationName));
    // execLine() keeps a path with spaces or quotes as one argument, which runsUs() reads back
    // through execArguments().
    entry.setValue(QStringLiteral("Exec"), DesktopEntry::execLine({ m_executable }));
    entry.setValue(QStringLiteral("Terminal"), QStringLiteral("false"));
    return entry.toText();
}

} // namespace ondrel
