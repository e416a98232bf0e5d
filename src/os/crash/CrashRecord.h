// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include "os/crash/ReportedError.h"

namespace ondrel {

/**
 * What a crashed run left in the data directory (written by CrashHandler): the time, the
 * fatal signal or the uncaught exception, and the raw frame addresses.
 *
 *     ondrel-crash-record 1
 *     time 1714567890
 *     signal 11                      or: exception std::runtime_error
 *                                        what <description on one line>
 *     frame 0x55d0c0ffee10           (one line per frame)
 */
class CrashRecord
{
public:
    static constexpr char header[] = "ondrel-crash-record 1";

    /// None when the text is not a complete record.
    static std::optional<CrashRecord> parse(const QByteArray &text);

    QDateTime time() const { return m_time; }
    /// The fatal signal; none for an uncaught exception.
    std::optional<int> signal() const { return m_signal; }
    QStringList frames() const { return m_frames; }

    /// "SIGSEGV" / "Segmentation fault", or the exception's type and description.
    ReportedError error() const;

    /// "SIGSEGV" for 11, "signal 42" for a number without a name here.
    static QString signalName(int signal);

private:
    QDateTime m_time;
    std::optional<int> m_signal;
    QString m_exceptionType;
    QString m_what;
    QStringList m_frames;
};

} // namespace ondrel
