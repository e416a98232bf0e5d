// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

#include "config/Settings.h"
#include "logging/BufferedLogger.h"
#include "os/log/SystemLog.h"

namespace ondrel {

/**
 * The logger handle of the Agent and the rules engine: every line goes to the system log
 * and, as a record, to a BufferedLogger. Debug lines only while "debugEnabled" is on,
 * read at every call. Never blocks, never fails; callable from any thread. The record
 * reaches the buffer through the event loop, after the call has returned.
 */
class AgentLogger
{
public:
    AgentLogger(SystemLog osLogger, std::shared_ptr<BufferedLogger> bufferedLogger, Settings settings);

    /// The system-log handle both users build: the bundle identifier and category "Logger".
    static SystemLog standardSystemLog();

    /// A logger over a new BufferedLogger of 10 records and 5 s with the given hook.
    static AgentLogger create(BufferedLogger::FlushHook onFlush, Settings settings);

    void debug(const QString &message) const;
    void error(const QString &message) const;

    const std::shared_ptr<BufferedLogger> &bufferedLogger() const { return m_bufferedLogger; }

private:
    void handOver(const QString &message, AgentLogLevel level) const;

    SystemLog m_osLogger;
    std::shared_ptr<BufferedLogger> m_bufferedLogger;
    Settings m_settings;
};

/// Write through `logger` when there is one: the condition checks get the engine's optional logger.
void logDebug(const AgentLogger *logger, const QString &message);
void logError(const AgentLogger *logger, const QString &message);

} // namespace ondrel
