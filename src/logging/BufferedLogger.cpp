// SPDX-License-Identifier: MIT
#include "logging/BufferedLogger.h"

#include <QPointer>

#include "async/DetachedTask.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace ondrel {

BufferedLogger::BufferedLogger(
    int maxBufferSize, double flushInterval, FlushHook onFlush, std::shared_ptr<Clock> clock, int maxRecords)
    : m_maxBufferSize(maxBufferSize)
    , m_flushInterval(flushInterval)
    , m_maxRecords(maxRecords)
    , m_onFlush(std::move(onFlush))
    , m_clock(std::move(clock))
    , m_log(SystemLog::agent(QStringLiteral("BufferedLogger")))
{
    startDetached(startProcessing(), m_log, QStringLiteral("Log record processing"));
}

BufferedLogger::~BufferedLogger()
{
    cancelWaitingFlush();
}

QList<AgentLogMessage> BufferedLogger::recordsOf(const QList<Waiting> &waiting)
{
    QList<AgentLogMessage> records;
    records.reserve(waiting.size());
    for (const Waiting &each : waiting)
        records.append(each.record);
    return records;
}

void BufferedLogger::log(const QString &message, AgentLogLevel level)
{
    m_queue.push(AgentLogMessage { level, message, m_clock->now() });
}

QCoro::Task<> BufferedLogger::startProcessing()
{
    QPointer<BufferedLogger> self(this);
    // next() yields none only when the logger (and with it the queue) is gone.
    while (std::optional<AgentLogMessage> record = co_await m_queue.next()) {
        append(std::move(*record));
        if (m_buffer.size() >= m_maxBufferSize) {
            cancelWaitingFlush();
            // Records keep waiting in the queue until this hand-over has ended.
            co_await handOver();
            // The logger may have gone while the hook ran.
            if (!self)
                co_return;
        } else {
            cancelWaitingFlush();
            m_waitingFlush = CancellationToken();
            startDetached(scheduledFlush(*m_waitingFlush), m_log, QStringLiteral("Quiet-time log flush"));
        }
    }
}

QCoro::Task<> BufferedLogger::scheduledFlush(CancellationToken waiting)
{
    QPointer<BufferedLogger> self(this);
    const std::shared_ptr<Clock> clock = m_clock;
    // Only whole seconds count: 5.9 s waits 5 s.
    const auto quiet = std::chrono::seconds(static_cast<qint64>(m_flushInterval));
    const bool quietTimePassed = co_await clock->sleep(quiet, waiting);
    if (!quietTimePassed || !self || waiting.isCancelled())
        co_return;
    // From here on the flush is no longer cancellable: a started hand-over runs to its end.
    m_waitingFlush.reset();
    co_await handOver();
}

QCoro::Task<> BufferedLogger::handOver()
{
    if (m_buffer.isEmpty())
        co_return;
    QPointer<BufferedLogger> self(this);
    // The batch leaves the buffer while the hook runs, so records that arrive meanwhile
    // are never part of it and a concurrent hand-over cannot send it twice.
    const QList<Waiting> batch = std::exchange(m_buffer, {});
    const FlushHook hook = m_onFlush;
    bool delivered = false;
    try {
        delivered = co_await hook(recordsOf(batch));
    } catch (...) {
        delivered = false;
    }
    if (!self || delivered)
        co_return;
    putBack(batch);
}

void BufferedLogger::append(AgentLogMessage record)
{
    m_buffer.append(Waiting { m_arrivals++, std::move(record) });
    enforceBound();
}

void BufferedLogger::putBack(const QList<Waiting> &batch)
{
    // Another hand-over may have failed first and put back newer records, so the batch is
    // merged by arrival rather than put in front.
    QList<Waiting> merged;
    merged.reserve(batch.size() + m_buffer.size());
    std::merge(batch.cbegin(), batch.cend(), m_buffer.cbegin(), m_buffer.cend(), std::back_inserter(merged),
        [](const Waiting &a, const Waiting &b) { return a.arrival < b.arrival; });
    m_buffer = std::move(merged);
    enforceBound();
}

void BufferedLogger::enforceBound()
{
    const qsizetype excess = m_buffer.size() - m_maxRecords;
    if (excess <= 0)
        return;
    m_buffer.remove(0, excess);
    m_dropped += excess;
    m_log.error(QStringLiteral("Log buffer full: dropped %1 oldest records so far").arg(m_dropped));
}

void BufferedLogger::cancelWaitingFlush()
{
    if (m_waitingFlush) {
        m_waitingFlush->cancel();
        m_waitingFlush.reset();
    }
}

} // namespace ondrel
