// SPDX-License-Identifier: MIT
#include "os/log/SystemLogHandler.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <systemd/sd-journal.h>
#include <syslog.h>

namespace ondrel {

namespace {

int priorityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LOG_DEBUG;
    case QtInfoMsg:
        return LOG_INFO;
    case QtWarningMsg:
        return LOG_WARNING;
    case QtCriticalMsg:
        return LOG_ERR;
    case QtFatalMsg:
        return LOG_CRIT;
    }
    // Reached only for a value outside the enum's five cases.
    return LOG_INFO;
}

const char *levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

void journalHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // "a.b/net" gives subsystem "a.b" and category "net"; a name with no slash is all category
    // with an empty subsystem, and no category at all becomes "default".
    const QByteArray name = context.category ? QByteArray(context.category) : QByteArray("default");
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray subsystem = slash >= 0 ? name.left(slash) : QByteArray();
    const QByteArray category = slash >= 0 ? name.mid(slash + 1) : name;
    const QByteArray text = message.toUtf8();
    // Each part goes to its own journal field; sd_journal_send reads its field list up to the
    // terminating nullptr.
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", priorityOf(type), "SUBSYSTEM=%s",
        subsystem.constData(), "CATEGORY=%s", category.constData(), nullptr);
}

void stderrHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "default";
    // For example "[a.b/net] warning: text"; flushed so a line is not held back in the buffer.
    std::fprintf(stderr, "[%s] %s: %s\n", category, levelText(type), qUtf8Printable(message));
    std::fflush(stderr);
}

} // namespace

bool SystemLogHandler::journalAvailable()
{
    // Only the socket file's presence is checked; no connection is tried.
    return QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"));
}

void SystemLogHandler::install()
{
    // The choice is made once here: a journal socket that appears later is not used.
    qInstallMessageHandler(journalAvailable() ? journalHandler : stderrHandler);
}

} // namespace ondrel
