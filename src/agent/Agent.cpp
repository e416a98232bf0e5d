// SPDX-License-Identifier: MIT
#include "agent/Agent.h"

#include <QPointer>
#include <QScopeGuard>

#include "agent/AgentLogText.h"
#include "async/DetachedTask.h"
#include "platform/LogUpload.h"

namespace ondrel {

// m_uploadLogs is made from the session, settings, secret lookup and clock members and is passed
// on to m_rulesEngine. The lambdas capture this and call back into the Agent only later.
Agent::Agent(AgentDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_settings(dependencies.settings)
    , m_clock(dependencies.clock)
    , m_calendar(dependencies.clock, dependencies.timeZone)
    , m_intervals(dependencies.intervals)
    , m_reporter(*dependencies.crashReporter)
    , m_session(*dependencies.session)
    , m_lookupSecret(dependencies.lookupSecret)
    , m_storeSecret(dependencies.storeSecret)
    , m_uploadLogs(LogUpload(m_session, m_settings, m_lookupSecret, m_clock).hook())
    , m_computerName(dependencies.computerName)
    , m_fingerprintDirectory(dependencies.fingerprintDirectory)
    , m_osLogger(SystemLog::agent(QStringLiteral("Agent")))
    , m_machineState(std::move(dependencies.machineState))
    , m_networkMonitor(std::move(dependencies.networkMonitor))
    , m_lockMonitor(std::move(dependencies.lockMonitor))
    , m_userState(m_settings)
    , m_displays(
          m_intervals.displayDebounce, [this](const QList<PeripheralInfo> &list) { takePeripherals(list); })
    , m_rulesEngine(std::move(dependencies.probes), m_uploadLogs, m_settings)
    , m_registration([this] { return runRegistration(); })
    , m_checkinExchange([this] { return runCheckinExchange(m_checkinOnItsWay); })
{
    // start() and stop() dereference these three without a null test.
    Q_ASSERT(m_machineState && m_networkMonitor && m_lockMonitor);
    // The timers are only connected here; start() is what starts them.
    connect(&m_checkinTimer, &QTimer::timeout, this, &Agent::checkin);
    connect(&m_fingerprintCheckTimer, &QTimer::timeout, this, &Agent::fingerprintCheck);
    connect(&m_timeOfDayTimer, &QTimer::timeout, this, &Agent::timeOfDayCheck);
}

Agent::~Agent() = default;

void Agent::setFingerprintFile(std::optional<FingerprintFile> file)
{
    write(m_fingerprintFile, std::move(file), &Agent::fingerprintFileChanged);
}

void Agent::setContext(std::optional<NetworkContext> context)
{
    write(m_context, std::move(context), &Agent::contextChanged);
}

void Agent::setFingerprint(std::optional<Fingerprint> fingerprint)
{
    write(m_fingerprint, std::move(fingerprint), &Agent::fingerprintChanged);
}

void Agent::setLastCheckin(std::optional<QDateTime> moment)
{
    write(m_lastCheckin, std::move(moment), &Agent::lastCheckinChanged);
}

void Agent::setLastPresenceCheck(std::optional<QDateTime> moment)
{
    write(m_lastPresenceCheck, std::move(moment), &Agent::lastPresenceCheckChanged);
}

void Agent::setLastPresenceSend(std::optional<QDateTime> moment)
{
    write(m_lastPresenceSend, std::move(moment), &Agent::lastPresenceSendChanged);
}

void Agent::setPeripherals(QList<PeripheralInfo> peripherals)
{
    write(m_peripherals, std::move(peripherals), &Agent::peripheralsChanged);
}

void Agent::setUnreportedPeripherals(QList<PeripheralInfo> peripherals)
{
    write(m_unreportedPeripherals, std::move(peripherals), &Agent::unreportedPeripheralsChanged);
}

// m_logger stays empty until the monitor task emplaces it, so messages before that are dropped.
void Agent::debug(const QString &message) const
{
    if (m_logger)
        m_logger->debug(message);
}

void Agent::error(const QString &message) const
{
    if (m_logger)
        m_logger->error(message);
}

void Agent::start()
{
    // m_started is never cleared, not even by stop(), so the Agent starts at most once.
    if (m_started)
        return;
    m_started = true;

    // stop() cancels through the stored m_monitorTask, and the monitor loop checks the copy it was
    // given.
    const CancellationToken monitor;
    m_monitorTask = monitor;
    startDetached(runMonitorTask(monitor), m_osLogger, QStringLiteral("Monitor task"));

    m_checkinTimer.start(m_intervals.checkin);
    m_fingerprintCheckTimer.start(m_intervals.fingerprintCheck);
    m_timeOfDayTimer.start(m_intervals.timeOfDay);

    // One fingerprint check and one checkin run right away rather than after a full timer
    // interval.
    fingerprintCheck();
    checkin();

    m_displays.start(*m_machineState);
}

void Agent::stop()
{
    m_checkinTimer.stop();
    m_fingerprintCheckTimer.stop();
    // Cancelling before closing the stream lets runMonitorTask treat the ended stream as stopped
    // and leave through its cancellation path.
    if (m_monitorTask) {
        m_monitorTask->cancel();
        m_monitorTask.reset();
        // A consumer that goes away ends the stream; a waiting monitor task wakes up to end.
        m_networkMonitor->networkContextSequence().close();
    }
    m_lockMonitor->stopMonitoring();
    m_displays.stop();
}

void Agent::startUnlessRunning(bool &running, QCoro::Task<> (Agent::*body)(), const QString &what)
{
    // The flag is set before the task starts, so a call made while the task still runs returns
    // here; runMarked clears the flag when the body ends.
    if (running)
        return;
    running = true;
    startDetached(runMarked(running, body), m_osLogger, what);
}

QCoro::Task<> Agent::runMarked(bool &running, QCoro::Task<> (Agent::*body)())
{
    const QPointer<Agent> self(this);
    // `running` is a member of this Agent: cleared only while it lives, however the run ends.
    const auto done = qScopeGuard([&running, self] {
        if (self)
            running = false;
    });
    co_await (this->*body)();
}

QCoro::Task<> Agent::runMonitorTask(CancellationToken cancelled)
{
    const QPointer<Agent> self(this);
    auto buffered = std::make_shared<BufferedLogger>(
        BufferedLogger::defaultMaxBufferSize, BufferedLogger::defaultFlushInterval, m_uploadLogs, m_clock);
    // The logger is made before anything is logged, so debug() and error() work from here on.
    m_logger.emplace(AgentLogger::standardSystemLog(), std::move(buffered), m_settings);
    debug(QStringLiteral("Monitor task started"));

    AsyncQueue<NetworkContext> &snapshots = m_networkMonitor->networkContextSequence();
    while (!cancelled.isCancelled()) {
        // next() gives nullopt once the stream has been closed.
        std::optional<NetworkContext> snapshot = co_await snapshots.next();
        const bool stopped = cancelled.isCancelled();
        // Only stop() ends the stream, and it cancels first. A stream that ends uncancelled
        // went with the network monitor in the Agent's destructor, where QPointer still
        // holds: nothing of the Agent may be touched then.
        if (!self || (!snapshot && !stopped))
            co_return;
        // A closed stream, or a cancel seen after stop(), leaves the loop to report the
        // cancellation below.
        if (!snapshot || stopped)
            break;
        co_await handleContext(std::move(*snapshot));
        // handleContext may suspend, and the Agent may be destroyed in the meantime.
        if (!self)
            co_return;
    }
    m_reporter.captureMessage(QStringLiteral("Monitor task cancelled"));
    error(QStringLiteral("Monitor task cancelled"));
}

void Agent::takePeripherals(const QList<PeripheralInfo> &list)
{
    // For example, with m_peripherals [A] and list [A, B, B], fresh is [B].
    QList<PeripheralInfo> fresh; // one per serial number, in list order
    for (const PeripheralInfo &info : list) {
        if (!m_peripherals.contains(info) && !fresh.contains(info))
            fresh.append(info);
    }
    // The new list replaces the old one even when nothing is new, so a removal alone updates
    // peripherals without any refresh.
    setPeripherals(list);
    if (fresh.isEmpty())
        return;

    // Added to, never replaced: serials still waiting must not be lost unsent.
    QList<PeripheralInfo> waiting = m_unreportedPeripherals;
    // With unreported [C] and fresh [B], waiting becomes [C, B]; an entry that is already waiting
    // is not added again.
    for (const PeripheralInfo &info : std::as_const(fresh)) {
        if (!waiting.contains(info))
            waiting.append(info);
    }
    setUnreportedPeripherals(std::move(waiting));
    debug(QStringLiteral("Monitor serials updated: ") + AgentLogText::peripherals(list));
    debug(QStringLiteral("Refreshing presence with serials ")
        + AgentLogText::peripherals(m_unreportedPeripherals));
    // The fingerprint is dropped before a new network snapshot is requested.
    setFingerprint(std::nullopt);
    requestSnapshot();
}

void Agent::requestSnapshot()
{
    // Logs through the network monitor's own logger rather than m_logger, so the line is written
    // even before the monitor task creates m_logger.
    m_networkMonitor->logger().info(QStringLiteral("Sending interface change because refresh called"));
    m_networkMonitor->requestRefresh();
}

void Agent::refresh()
{
    // Emptying the list first makes every entry count as fresh if takePeripherals runs afterwards.
    setPeripherals({});
    m_machineState->refreshPeripherals();
    setFingerprint(std::nullopt);
    requestSnapshot();
}

} // namespace ondrel
