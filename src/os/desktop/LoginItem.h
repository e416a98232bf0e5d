// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "os/desktop/DesktopEntry.h"

namespace ondrel {

/**
 * Starts the application when the user logs in, through an XDG autostart entry
 * "<autostart folder>/<application id>.desktop" that runs the executable.
 *
 * The user's choice wins: an entry that the user switched off ("Hidden=true" or
 * "X-GNOME-Autostart-enabled=false") is never overwritten and reads as RequiresApproval.
 */
class LoginItem
{
public:
    enum class Status {
        Enabled, ///< our entry, switched on
        NotRegistered, ///< no entry, or one that runs another program
        RequiresApproval, ///< an entry the user switched off
        NotFound, ///< the item cannot be checked: no executable, or an unreadable entry
    };

    explicit LoginItem(QString autostartFolder = standardFolder(),
        QString executablePath = runningExecutable(), QString applicationId = standardApplicationId());

    /**
     * Writes the entry (atomically) unless it is ours and on already, or the user switched
     * it off. Throws LoginItemError when the executable is missing or the entry cannot be
     * written.
     */
    void registerItem() const;
    Status status() const;

    QString entryPath() const;

    /// "$XDG_CONFIG_HOME/autostart".
    static QString standardFolder();
    /// The path of the running program's file.
    static QString runningExecutable();
    /// The bundle identifier of this build.
    static QString standardApplicationId();

private:
    enum class Entry { Missing, Ours, Foreign, SwitchedOff };
    /// Throws LoginItemError when an entry exists but cannot be read.
    Entry inspect() const;
    bool runsUs(const DesktopEntry &entry) const;
    bool executableExists() const;
    QByteArray newEntryText() const;

    QString m_folder;
    QString m_executable;
    QString m_applicationId;
};

} // namespace ondrel
