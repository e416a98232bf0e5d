// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

namespace ondrel {

/**
 * Leaves a crash record (see CrashRecord) in the data directory when the process dies of a
 * fatal signal (SEGV, BUS, ILL, FPE, ABRT) or an uncaught exception, then lets it die of
 * that signal as it would have. The next start's reporter sends the record. Records are
 * written 0600; the folder and the one above it, when missing, are created 0700. A crash
 * while the process is already ending its own way leaves no record (the end would cut it
 * short), but the process still dies of it (see claimProcessEnd()).
 *
 * Signal dispositions are process-wide, so one handler can be installed at a time: a
 * second one logs a line and stays inert. The destructor puts back what was there before.
 * The alternate signal stack belongs to the thread that installs (the main thread).
 */
class CrashHandler
{
public:
    /// $XDG_DATA_HOME/ondrel-agent/crash-reports
    static QString defaultDirectory();

    explicit CrashHandler(const QString &directory = defaultDirectory());
    ~CrashHandler();
    CrashHandler(const CrashHandler &) = delete;
    CrashHandler &operator=(const CrashHandler &) = delete;

    bool isInstalled() const { return m_state != nullptr; }
    /// The file a crash of this process would leave; empty when not installed.
    QString recordPath() const;

    /// Names of record files ("crash-*.record"); others in the directory are not records.
    static QString recordPattern();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace ondrel
