// SPDX-License-Identifier: MIT
#include "ProcessFigures.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace {

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    // A process that has ended has no /proc folder, so every reader returns none for it.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

// Only the folder path is kept; each figure is read fresh from /proc on every call.
ProcessFigures::ProcessFigures(qint64 pid, QString procRoot)
    : m_folder(procRoot + QLatin1Char('/') + QString::number(pid))
{ }

std::optional<double> ProcessFigures::cpuSeconds() const
{
    const std::optional<QByteArray> stat = readAll(m_folder + QStringLiteral("/stat"));
    if (!stat)
        return std::nullopt;
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const qsizetype nameEnd = stat->lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // Skips the ')' and the space after it, so fields[0] is the state: for "7 (a b) S 1 ..." the
    // fields start at "S".
    const QList<QByteArray> fields = stat->mid(nameEnd + 2).split(' ');
    // Counted from the state (field 3): utime is field 14, stime field 15.
    constexpr int utime = 14 - 3;
    constexpr int stime = 15 - 3;
    // At least 13 fields are needed to reach stime at index 12.
    if (fields.size() <= stime)
        return std::nullopt;
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    // Ticks to seconds: 250 user plus 50 system ticks at 100 ticks per second gives 3.0 s.
    return double(fields[utime].toLongLong() + fields[stime].toLongLong()) / ticksPerSecond;
}

std::optional<qint64> ProcessFigures::statusKilobytes(const QByteArray &field) const
{
    return statusField(m_folder + QStringLiteral("/status"), field);
}

QMap<QString, qint64> ProcessFigures::contextSwitches() const
{
    QMap<QString, qint64> threads;
    const QDir tasks(m_folder + QStringLiteral("/task"));
    // Each subfolder of task is one live thread.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = tasks.filePath(task) + QStringLiteral("/status");
        const std::optional<qint64> voluntary = statusField(status, "voluntary_ctxt_switches");
        const std::optional<qint64> involuntary = statusField(status, "nonvoluntary_ctxt_switches");
        const std::optional<QByteArray> name = readAll(tasks.filePath(task) + QStringLiteral("/comm"));
        // A thread that ended between listing and reading is left out; the thread id in the key
        // keeps threads with the same name apart.
        if (voluntary && involuntary && name)
            threads.insert(
                QString::fromUtf8(name->trimmed()) + QStringLiteral(" (") + task + QLatin1Char(')'),
                *voluntary + *involuntary);
    }
    return threads;
}

std::optional<qint64> ProcessFigures::statusField(const QString &statusFile, const QByteArray &field)
{
    const std::optional<QByteArray> status = readAll(statusFile);
    if (!status)
        return std::nullopt;
    // The colon stops a field from matching a longer field name that begins with it.
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status->split('\n')) {
        if (line.startsWith(prefix)) {
            // "VmRSS:	   12345 kB" or "voluntary_ctxt_switches:	42"
            const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
            bool ok = false;
            // simplified turns the tab and the padding spaces into single spaces, so the number is
            // the first part and any "kB" unit is dropped.
            const qint64 value = parts.value(0).toLongLong(&ok);
            // A missing field, an unreadable file or a non-numeric value all give none.
            return ok ? std::optional(value) : std::nullopt;
        }
    }
    return std::nullopt;
}
