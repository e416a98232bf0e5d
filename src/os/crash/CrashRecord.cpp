// SPDX-License-Identifier: MIT
#include "os/crash/CrashRecord.h"

#include <QList>

#include <csignal>

namespace ondrel {

namespace {

struct SignalText
{
    int signal;
    const char *name;
    const char *description;
};

constexpr SignalText kSignals[] = {
    { SIGSEGV, "SIGSEGV", "Segmentation fault" },
    { SIGBUS, "SIGBUS", "Bus error" },
    { SIGILL, "SIGILL", "Illegal instruction" },
    { SIGFPE, "SIGFPE", "Floating-point exception" },
    { SIGABRT, "SIGABRT", "Aborted" },
};

const SignalText *findSignal(int signal)
{
    for (const SignalText &entry : kSignals) {
        if (entry.signal == signal)
            return &entry;
    }
    return nullptr;
}

bool isFrameAddress(const QByteArray &text)
{
    bool ok = false;
    return text.startsWith("0x") && (text.sliced(2).toULongLong(&ok, 16), ok);
}

} // namespace

std::optional<CrashRecord> CrashRecord::parse(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != header)
        return std::nullopt;

    CrashRecord record;
    bool haveTime = false;
    bool haveException = false;
    for (const QByteArray &line : lines.sliced(1)) {
        const qsizetype blank = line.indexOf(' ');
        const QByteArray key = blank < 0 ? line : line.first(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.sliced(blank + 1);
        bool ok = true;
        if (key == "time") {
            const qint64 seconds = value.toLongLong(&ok);
            record.m_time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            haveTime = ok;
        } else if (key == "signal") {
            record.m_signal = value.toInt(&ok);
        } else if (key == "exception") {
            record.m_exceptionType = QString::fromUtf8(value);
            haveException = true;
        } else if (key == "what") {
            record.m_what = QString::fromUtf8(value);
        } else if (key == "frame") {
            ok = isFrameAddress(value);
            record.m_frames.append(QString::fromLatin1(value));
        }
        if (!ok)
            return std::nullopt;
    }
    if (!haveTime || record.m_signal.has_value() == haveException)
        return std::nullopt;
    return record;
}

ReportedError CrashRecord::error() const
{
    if (!m_signal)
        return { m_exceptionType, m_what };
    const SignalText *known = findSignal(*m_signal);
    return { signalName(*m_signal),
        known ? QString::fromLatin1(known->description) : QStringLiteral("Fatal signal") };
}

QString CrashRecord::signalName(int signal)
{
    const SignalText *known = findSignal(signal);
    return known ? QString::fromLatin1(known->name) : QStringLiteral("signal %1").arg(signal);
}

} // namespace ondrel
