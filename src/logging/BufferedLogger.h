// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "async/AsyncQueue.h"
#include "async/CancellationToken.h"
#include "async/Clock.h"
#include "logging/AgentLogMessage.h"
#include "os/log/SystemLog.h"

namespace ondrel {

/**
 * Collects log records and hands them in batches to a flush hook: at once when
 * `maxBufferSize` records wait, else one quiet interval (whole seconds of
 * `flushInterval`) after the last record. Records that the hook did not deliver stay, in
 * order, bounded to the newest `maxRecords`.
 *
 * Lives on the main thread; records arrive in order through an internal queue created in
 * the constructor, so no early record is lost.
 */
class BufferedLogger : public QObject
{
    Q_OBJECT

public:
    /// Answers true when the batch was delivered. Must not throw (a throw counts as false).
    using FlushHook = std::function<QCoro::Task<bool>(QList<AgentLogMessage>)>;

    static constexpr int defaultMaxBufferSize = 10;
    static constexpr double defaultFlushInterval = 5.0;
    /// The newest records kept while the hook keeps failing.
    static constexpr int defaultMaxRecords = 1000;

    BufferedLogger(int maxBufferSize, double flushInterval, FlushHook onFlush,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>(), int maxRecords = defaultMaxRecords);
    ~BufferedLogger() override;

    /// Takes one record; its timestamp is the moment it reaches the logger.
    void log(const QString &message, AgentLogLevel level);

    /// Records waiting in the buffer (not those of a hand-over in progress).
    QList<AgentLogMessage> buffer() const { return recordsOf(m_buffer); }
    /// Records dropped by the bound so far.
    qint64 droppedCount() const { return m_dropped; }

private:
    /// A record with its place in arrival order, so that failed batches go back where they came from.
    struct Waiting
    {
        quint64 arrival = 0;
        AgentLogMessage record;
    };

    static QList<AgentLogMessage> recordsOf(const QList<Waiting> &waiting);

    QCoro::Task<> startProcessing();
    QCoro::Task<> scheduledFlush(CancellationToken waiting);
    QCoro::Task<> handOver();
    void append(AgentLogMessage record);
    void putBack(const QList<Waiting> &batch);
    void enforceBound();
    void cancelWaitingFlush();

    const int m_maxBufferSize;
    const double m_flushInterval;
    const int m_maxRecords;
    FlushHook m_onFlush;
    std::shared_ptr<Clock> m_clock;
    SystemLog m_log;
    QList<Waiting> m_buffer; // in arrival order
    quint64 m_arrivals = 0;
    AsyncQueue<AgentLogMessage> m_queue;
    std::optional<CancellationToken> m_waitingFlush; // the quiet-time flush still waiting
    qint64 m_dropped = 0;
};

} // namespace ondrel
