// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

/**
 * What the kernel counts for one running process, read from /proc/<pid>: CPU time, resident
 * memory and how often its threads were switched in. None when the process is gone.
 */
class ProcessFigures
{
public:
    explicit ProcessFigures(qint64 pid, QString procRoot = QStringLiteral("/proc"));

    /// User plus system time of all its threads, ended ones included, in seconds.
    std::optional<double> cpuSeconds() const;
    /// VmRSS, now.
    std::optional<qint64> residentKilobytes() const { return statusKilobytes("VmRSS"); }
    /// VmHWM, the most it has been resident.
    std::optional<qint64> peakResidentKilobytes() const { return statusKilobytes("VmHWM"); }
    /// Voluntary plus involuntary switches of each live thread, under "name (thread id)":
    /// every wake-up counts. Empty when the process is gone.
    QMap<QString, qint64> contextSwitches() const;

private:
    std::optional<qint64> statusKilobytes(const QByteArray &field) const;
    static std::optional<qint64> statusField(const QString &statusFile, const QByteArray &field);

    QString m_folder;
};
