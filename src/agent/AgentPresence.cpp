// SPDX-License-Identifier: MIT
// The presence decision and report of the Agent.
#include "agent/Agent.h"

#include <QPointer>

#include "agent/AgentLogText.h"
#include "agent/KeychainUnavailableError.h"
#include "agent/PlatformConfiguration.h"
#include "async/Attempt.h"
#include "config/AgentIdentity.h"
#include "os/crash/ReportedError.h"
#include "platform/OndrelPresenceClient.h"

namespace ondrel {

namespace {

bool sameFingerprint(const std::optional<Fingerprint> &a, const std::optional<Fingerprint> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->fingerprintId == b->fingerprintId;
}

} // namespace

QCoro::Task<> Agent::handleContext(NetworkContext snapshot)
{
    const QPointer<Agent> self(this);
    debug(QStringLiteral("Received new network context"));
    setContext(snapshot);
    setLastPresenceCheck(std::nullopt);

    const bool locked = m_lockMonitor->isLocked();
    const QDateTime lastClick = m_lockMonitor->lastClick();
    const bool clickedToday = m_calendar.isToday(lastClick);
    if (locked || !clickedToday) {
        debug(
            QStringLiteral("Skipping presence check because screen is locked or no mouse click today - last "
                           "mouse click: ")
            + AgentLogText::date(lastClick) + QStringLiteral(" screen locked: ")
            + AgentLogText::boolean(locked));
        co_return;
    }
    const QString checking = QStringLiteral("Checking presence - last mouse click: ")
        + AgentLogText::date(lastClick) + QStringLiteral(" isDateInToday: ")
        + AgentLogText::boolean(clickedToday) + QStringLiteral(" screen locked: ")
        + AgentLogText::boolean(locked);
    debug(checking);
    m_osLogger.debug(checking);
    setLastPresenceCheck(m_clock->now());

    std::optional<Fingerprint> match;
    if (m_fingerprintFile) {
        debug(QStringLiteral("Checking with rules engine"));
        Attempt<std::optional<Fingerprint>> result
            = co_await attempt(m_rulesEngine.findMatchingFingerprint(*m_fingerprintFile, snapshot));
        if (!self)
            co_return;
        if (result.failed()) {
            const ReportedError reported = ReportedError::from(result.failure());
            m_reporter.captureError(reported);
            error(QStringLiteral("Error checking fingerprint ") + reported.value);
        } else if (sameFingerprint(result.value(), m_fingerprint) && m_lastPresenceSend
            && m_calendar.isToday(*m_lastPresenceSend)) {
            m_osLogger.debug(QStringLiteral("Fingerprint is unchanged"));
            debug(QStringLiteral("Fingerprint is unchanged"));
        } else {
            setFingerprint(result.value());
            debug(
                QStringLiteral("Found a matching fingerprint ") + AgentLogText::fingerprintId(m_fingerprint));
            match = std::move(result).value();
        }
    }
    if (!match && m_unreportedPeripherals.isEmpty()) {
        debug(QStringLiteral("No matching fingerprint found and no serials to send"));
        co_return;
    }
    co_await report(std::move(match));
}

QCoro::Task<> Agent::report(std::optional<Fingerprint> match)
{
    const QPointer<Agent> self(this);
    const qint64 version = m_fingerprintFile ? m_fingerprintFile->fingerprintVersion : 0;
    const QStringList serials = serialNumbersOf(m_unreportedPeripherals);
    const Attempt<void> sent = co_await attempt(sendPresence(std::move(match), version, serials));
    if (!self)
        co_return;
    if (!sent.failed()) {
        // Only what this report carried: serials that arrived meanwhile still wait.
        dropReported(serials);
        co_return;
    }
    m_reporter.captureMessage(QStringLiteral("Error sending presence"));
    const ReportedError reported = ReportedError::from(sent.failure());
    m_reporter.captureError(reported);
    error(QStringLiteral("Error sending presence ") + reported.value);
    // Not sent is not reported: the next time-of-day check asks for a snapshot again and
    // the match is reported anew rather than suppressed as unchanged.
    setFingerprint(std::nullopt);
    setLastPresenceCheck(std::nullopt);
}

void Agent::dropReported(const QStringList &serials)
{
    QList<PeripheralInfo> waiting;
    for (const PeripheralInfo &info : std::as_const(m_unreportedPeripherals)) {
        if (!serials.contains(info.serialNumber))
            waiting.append(info);
    }
    setUnreportedPeripherals(std::move(waiting));
}

void Agent::timeOfDayCheck()
{
    const bool locked = m_lockMonitor->isLocked();
    const QDateTime lastClick = m_lockMonitor->lastClick();
    const bool clickedToday = m_calendar.isToday(lastClick);
    debug(QStringLiteral("Time of day check - last presence check: ")
        + AgentLogText::date(m_lastPresenceCheck.value_or(LockMonitor::distantPast()))
        + QStringLiteral(" last mouse move: ") + AgentLogText::date(lastClick)
        + QStringLiteral(" - Is Today: ") + AgentLogText::boolean(clickedToday)
        + QStringLiteral(" screen locked: ") + AgentLogText::boolean(locked)
        + QStringLiteral(" unreported serials: ") + QString::number(m_unreportedPeripherals.size()));

    if (m_unreportedPeripherals.isEmpty() && m_lastPresenceCheck
        && m_calendar.isToday(*m_lastPresenceCheck)) {
        debug(QStringLiteral("Already checked presence today"));
        return;
    }
    if (locked) {
        debug(QStringLiteral("Screen is locked"));
        return;
    }
    if (!clickedToday) {
        debug(QStringLiteral("No mouse click today"));
        return;
    }
    if (m_settings.managedBool(SettingsKey::SerialMonitoring)) {
        setPeripherals({});
        m_machineState->refreshPeripherals();
    }
    setFingerprint(std::nullopt);
    requestSnapshot();
}

QCoro::Task<> Agent::sendPresence(std::optional<Fingerprint> match, qint64 version, QStringList serials)
{
    const QPointer<Agent> self(this);
    const AgentSecretLookup secret = co_await m_lookupSecret();
    if (!self)
        co_return;
    if (secret.status == AgentSecretLookup::Status::unavailable)
        throw KeychainUnavailableError(secret.problem);
    const PlatformConfiguration configuration = PlatformConfiguration::read(m_settings);
    const bool hasSecret = secret.status == AgentSecretLookup::Status::found;
    if (!hasSecret || !configuration.hasCallSettings()) {
        reportIncompletePresenceConfiguration(hasSecret, configuration);
        co_return;
    }

    const QString line = QStringLiteral("Sending presence with fingerprint ")
        + AgentLogText::fingerprintId(match) + QStringLiteral(" version ") + QString::number(version)
        + QStringLiteral(" serials ") + AgentLogText::serials(serials);
    m_osLogger.debug(line);
    debug(line);

    AgentPresenceRequest request;
    request.timestamp = m_clock->now();
    if (match) {
        request.fingerprintId = match->fingerprintId;
        request.locationPoint = match->locationPoint;
    }
    request.fingerprintVersion = version;
    request.serialNumbers = serials;

    const OndrelPresenceClient client(m_session, *configuration.endpoint, secret.secret, m_clock);
    // Arguments as named values: GCC 12 destroys some temporaries of a co_await expression twice.
    const QString agent = agentID(m_settings);
    co_await client.postPresence(agent, request, *configuration.projectId, *configuration.instanceId);
    if (!self)
        co_return;
    debug(QStringLiteral("Presence sent successfully"));
    setLastPresenceSend(m_clock->now());
}

void Agent::reportIncompletePresenceConfiguration(bool hasSecret, const PlatformConfiguration &configuration)
{
    // The three items the message has always named, then the identifiers it checks too.
    const QString items = PlatformConfiguration::secretItem(hasSecret) + u' ' + configuration.endpointItem()
        + QStringLiteral(" or ") + configuration.registrationKeyItem() + QStringLiteral(" projectID ")
        + configuration.projectIdItem() + QStringLiteral(" instanceID ") + configuration.instanceIdItem();
    m_reporter.captureMessage(
        QStringLiteral("Unable to send presence - Missing secret,or endpoint or registration key ") + items);
    m_osLogger.error(
        QStringLiteral("Sending presence, missing secret or endpoint or registration key - ") + items);
}

} // namespace ondrel
