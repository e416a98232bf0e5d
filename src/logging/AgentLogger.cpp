// SPDX-License-Identifier: MIT
#include "logging/AgentLogger.h"

#include <QMetaObject>
#include <QPointer>

namespace ondrel {

AgentLogger::AgentLogger(
    SystemLog osLogger, std::shared_ptr<BufferedLogger> bufferedLogger, Settings settings)
    : m_osLogger(std::move(osLogger))
    , m_bufferedLogger(std::move(bufferedLogger))
    , m_settings(std::move(settings))
{ }

SystemLog AgentLogger::standardSystemLog()
{
    return SystemLog::agent(QStringLiteral("Logger"));
}

AgentLogger AgentLogger::create(BufferedLogger::FlushHook onFlush, Settings settings)
{
    auto buffered = std::make_shared<BufferedLogger>(
        BufferedLogger::defaultMaxBufferSize, BufferedLogger::defaultFlushInterval, std::move(onFlush));
    return AgentLogger(standardSystemLog(), std::move(buffered), std::move(settings));
}

void AgentLogger::debug(const QString &message) const
{
    // The flag is read at each call, so switching it takes effect at the next line without
    // rebuilding the logger; while it is off, neither log gets the line.
    if (!m_settings.managedBool(SettingsKey::DebugEnabled))
        return;
    m_osLogger.debug(message);
    handOver(message, AgentLogLevel::debug);
}

void AgentLogger::error(const QString &message) const
{
    // Errors are never filtered: they reach both logs whatever the debug setting.
    m_osLogger.error(message);
    handOver(message, AgentLogLevel::error);
}

void AgentLogger::handOver(const QString &message, AgentLogLevel level) const
{
    // A logger built without a BufferedLogger writes to the system log only.
    if (!m_bufferedLogger)
        return;
    // The QPointer is captured instead of the shared_ptr, so the queued call does not keep the
    // buffer alive and does nothing if the buffer is destroyed first.
    const QPointer<BufferedLogger> target(m_bufferedLogger.get());
    // Queued to the BufferedLogger's thread, so the caller never waits and log() runs where the
    // buffer lives; the message is copied into the lambda.
    QMetaObject::invokeMethod(
        m_bufferedLogger.get(),
        [target, message, level] {
            if (target)
                target->log(message, level);
        },
        Qt::QueuedConnection);
}

void logDebug(const AgentLogger *logger, const QString &message)
{
    // A null logger is ignored without a trace.
    if (logger)
        logger->debug(message);
}

void logError(const AgentLogger *logger, const QString &message)
{
    if (logger)
        logger->error(message);
}

} // namespace ondrel
