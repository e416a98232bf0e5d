// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include "os/crash/CrashReporterScope.h"
#include "os/crash/ReportedError.h"

namespace ondrel {

/// One event for the reporting endpoint: a message, an error or a crash.
class CrashReportEvent
{
public:
    enum class Level { info, error, fatal };

    static CrashReportEvent message(const QString &text, const QDateTime &at);
    static CrashReportEvent error(const ReportedError &error, const QDateTime &at);
    /// A crash of an earlier run, with the raw frame addresses it left ("0x...").
    static CrashReportEvent fatal(const ReportedError &error, const QDateTime &at, const QStringList &frames);

    QString eventId() const { return m_eventId; }
    Level level() const { return m_level; }
    QDateTime timestamp() const { return m_timestamp; }

    /**
     * Compact JSON: event_id, timestamp (UTC, whole seconds), level, environment, tags (an
     * object whose keys keep the scope's order), then message or exception {type, value,
     * and for a crash its frames}.
     */
    QByteArray toJson(const QString &environment, const CrashReporterScope::Tags &tags) const;

    static QString levelName(Level level);

private:
    CrashReportEvent(Level level, const QDateTime &at);

    QString m_eventId;
    QDateTime m_timestamp;
    Level m_level;
    std::optional<QString> m_message;
    std::optional<ReportedError> m_exception;
    QStringList m_frames;
};

} // namespace ondrel
