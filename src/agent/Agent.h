// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

#include "agent/AgentCalendar.h"
#include "agent/AgentDependencies.h"
#include "agent/CheckinCall.h"
#include "agent/DisplayListDebounce.h"
#include "agent/PeripheralInfo.h"
#include "agent/UserState.h"
#include "async/CancellationToken.h"
#include "async/SharedRun.h"
#include "logging/AgentLogger.h"
#include "os/desktop/ComputerName.h"
#include "os/log/SystemLog.h"
#include "platform/AgentCheckinResponse.h"
#include "presence/model/Fingerprint.h"
#include "presence/model/FingerprintFile.h"
#include "presence/model/NetworkSnapshot.h"
#include "presence/RulesEngine.h"

namespace ondrel {

struct PlatformConfiguration;

/**
 * The one long-lived orchestrator: owns the monitors, decides on presence for every
 * network snapshot, checks in with the platform and keeps the fingerprint file current.
 *
 * Everything runs on the thread that created it (the main thread): fields are written
 * only from its event loop, so the views and the Agent's own tasks never race, and "one
 * check-in task" and "one fingerprint task" at a time hold by construction. Every write of
 * a property emits its change signal, also when the value stays the same.
 *
 * Destroy it only with no platform call or evaluation in flight (or at process end).
 */
class Agent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        std::optional<FingerprintFile> fingerprintFile READ fingerprintFile NOTIFY fingerprintFileChanged)
    Q_PROPERTY(std::optional<NetworkContext> context READ context NOTIFY contextChanged)
    Q_PROPERTY(std::optional<Fingerprint> fingerprint READ fingerprint NOTIFY fingerprintChanged)
    Q_PROPERTY(std::optional<QDateTime> lastCheckin READ lastCheckin NOTIFY lastCheckinChanged)
    Q_PROPERTY(
        std::optional<QDateTime> lastPresenceCheck READ lastPresenceCheck NOTIFY lastPresenceCheckChanged)
    Q_PROPERTY(std::optional<QDateTime> lastPresenceSend READ lastPresenceSend NOTIFY lastPresenceSendChanged)
    Q_PROPERTY(QList<PeripheralInfo> peripherals READ peripherals NOTIFY peripheralsChanged)
    Q_PROPERTY(QList<PeripheralInfo> unreportedPeripherals READ unreportedPeripherals NOTIFY
            unreportedPeripheralsChanged)

public:
    /// Takes over the monitors (already running their own start-up); starts nothing else.
    explicit Agent(AgentDependencies dependencies, QObject *parent = nullptr);
    ~Agent() override;

    // The observable state (each with its change signal).
    std::optional<FingerprintFile> fingerprintFile() const { return m_fingerprintFile; }
    std::optional<NetworkContext> context() const { return m_context; }
    /// The remembered match of the presence decision.
    std::optional<Fingerprint> fingerprint() const { return m_fingerprint; }
    std::optional<QDateTime> lastCheckin() const { return m_lastCheckin; }
    std::optional<QDateTime> lastPresenceCheck() const { return m_lastPresenceCheck; }
    std::optional<QDateTime> lastPresenceSend() const { return m_lastPresenceSend; }
    /// The last display list taken from the machine state.
    QList<PeripheralInfo> peripherals() const { return m_peripherals; }
    /// Display serial numbers waiting to be reported.
    QList<PeripheralInfo> unreportedPeripherals() const { return m_unreportedPeripherals; }

    // The parts it owns.
    MachineState &machineState() const { return *m_machineState; }
    NetworkMonitor &networkMonitor() const { return *m_networkMonitor; }
    LockMonitor &lockMonitor() const { return *m_lockMonitor; }
    const UserState &userState() const { return m_userState; }
    /// None until the monitor task has built it.
    const std::optional<AgentLogger> &logger() const { return m_logger; }

    // Lifecycle.
    bool isMonitoring() const { return m_monitorTask.has_value(); }
    bool isCheckinRunning() const { return m_checkinRunning; }
    bool isFingerprintCheckRunning() const { return m_fingerprintCheckRunning; }

    /// Starts the monitor task, the three timers, the first fingerprint check and check-in,
    /// and the debounced display-list subscription. Once.
    void start();
    /// Ends the timers of check-in and fingerprint check, the monitor task, the lock
    /// monitoring and the display-list subscription. There is no way back.
    void stop();

    // Presence.
    /// The presence decision for one snapshot. Never throws.
    QCoro::Task<> handleContext(NetworkContext snapshot);
    /// Asks for a fresh snapshot when a presence check is due, the screen is unlocked and
    /// the user clicked today.
    void timeOfDayCheck();
    /// Reports presence. Returns without sending when the configuration is incomplete;
    /// throws KeychainUnavailableError, or what the post throws.
    QCoro::Task<> sendPresence(std::optional<Fingerprint> match, qint64 version, QStringList serials);

    // Check-in and registration.
    /// Starts a check-in task unless one runs.
    void checkin();
    /// Registers with the platform and keeps the secret and the identifiers. A registration
    /// already under way is joined: its outcome is the caller's. Throws AgentRegistrationError
    /// noConfigurationError, or what the registration throws.
    QCoro::Task<> registerAgent();
    /// The signed check-in exchange, its answer applied; registers again when the platform
    /// no longer knows the agent. Throws KeychainUnavailableError, the registration's
    /// failures, or what the post throws. One exchange at a time: while the same check-in is
    /// on its way, the caller takes that one's outcome instead of sending it again; a
    /// different one is made anew and sent once that one has ended.
    QCoro::Task<> checkinCall();

    // The fingerprint file.
    /// Starts a fingerprint-check task unless one runs.
    void fingerprintCheck();
    /// Whether the stored fingerprint-file URL is missing or expired more than a minute ago.
    bool requestNewUrl() const;

    // Displays and snapshots.
    /// Takes a debounced display list: new serial numbers join the waiting ones.
    void takePeripherals(const QList<PeripheralInfo> &list);
    /// Asks the network monitor for a fresh snapshot, saying why.
    void requestSnapshot();
    /// The menu's Refresh: forget the known displays and the match, rescan, ask for a snapshot.
    void refresh();

Q_SIGNALS:
    void fingerprintFileChanged(const std::optional<FingerprintFile> &fingerprintFile);
    void contextChanged(const std::optional<NetworkContext> &context);
    void fingerprintChanged(const std::optional<Fingerprint> &fingerprint);
    void lastCheckinChanged(const std::optional<QDateTime> &lastCheckin);
    void lastPresenceCheckChanged(const std::optional<QDateTime> &lastPresenceCheck);
    void lastPresenceSendChanged(const std::optional<QDateTime> &lastPresenceSend);
    void peripheralsChanged(const QList<PeripheralInfo> &peripherals);
    void unreportedPeripheralsChanged(const QList<PeripheralInfo> &unreportedPeripherals);

private:
    // Property writes: each emits its change signal.
    template<typename T, typename Signal> void write(T &field, T value, Signal changed)
    {
        field = std::move(value);
        Q_EMIT(this->*changed)(field);
    }
    void setFingerprintFile(std::optional<FingerprintFile> file);
    void setContext(std::optional<NetworkContext> context);
    void setFingerprint(std::optional<Fingerprint> fingerprint);
    void setLastCheckin(std::optional<QDateTime> moment);
    void setLastPresenceCheck(std::optional<QDateTime> moment);
    void setLastPresenceSend(std::optional<QDateTime> moment);
    void setPeripherals(QList<PeripheralInfo> peripherals);
    void setUnreportedPeripherals(QList<PeripheralInfo> peripherals);

    // Tasks. Each holds a QPointer to the Agent and ends without touching it once it is gone.
    /// Starts `body` as a detached task unless its last run, marked by `running`, is still under way.
    void startUnlessRunning(bool &running, QCoro::Task<> (Agent::*body)(), const QString &what);
    QCoro::Task<> runMarked(bool &running, QCoro::Task<> (Agent::*body)());
    QCoro::Task<> runMonitorTask(CancellationToken cancelled);

    // Presence.
    QCoro::Task<> report(std::optional<Fingerprint> match);
    void reportIncompletePresenceConfiguration(bool hasSecret, const PlatformConfiguration &configuration);
    void dropReported(const QStringList &serials);

    // Check-in and registration.
    QCoro::Task<> runCheckinTask();
    QCoro::Task<> runRegistration();
    QCoro::Task<> registerAgain();
    /// The check-in to send; none when a registration was started in its place. Throws
    /// KeychainUnavailableError, or what the registration throws.
    QCoro::Task<std::optional<CheckinCall>> prepareCheckin();
    QCoro::Task<> runCheckinExchange(CheckinCall call);
    void applyCheckinAnswer(const std::optional<AgentCheckinResponse> &answer);
    void reportIncompleteCheckinConfiguration(bool hasSecret, const PlatformConfiguration &configuration);

    // The fingerprint file.
    QCoro::Task<> runFingerprintCheckTask();
    /// `usedUrl`: the stored URL the failed step worked with (none when there was none).
    void reportFingerprintCheckFailure(
        const std::exception_ptr &failure, const std::optional<QString> &usedUrl);

    // The Agent's own log (once the monitor task has built it).
    void debug(const QString &message) const;
    void error(const QString &message) const;

    // What the Agent was given.
    Settings m_settings;
    std::shared_ptr<Clock> m_clock;
    AgentCalendar m_calendar;
    AgentIntervals m_intervals;
    CrashReporter &m_reporter;
    HttpSession &m_session;
    AgentDependencies::SecretLookup m_lookupSecret;
    AgentDependencies::SecretWriter m_storeSecret;
    BufferedLogger::FlushHook m_uploadLogs;
    ComputerName m_computerName;
    QString m_fingerprintDirectory;

    // Logging.
    SystemLog m_osLogger;
    std::optional<AgentLogger> m_logger;

    // The monitors, the display lists and the monitor task.
    std::unique_ptr<MachineState> m_machineState;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    std::unique_ptr<LockMonitor> m_lockMonitor;
    UserState m_userState;
    DisplayListDebounce m_displays;
    QList<PeripheralInfo> m_peripherals;
    QList<PeripheralInfo> m_unreportedPeripherals;
    std::optional<CancellationToken> m_monitorTask;
    bool m_started = false;

    // The presence decision.
    RulesEngine m_rulesEngine;
    std::optional<NetworkContext> m_context;
    std::optional<Fingerprint> m_fingerprint;
    std::optional<QDateTime> m_lastPresenceCheck;
    std::optional<QDateTime> m_lastPresenceSend;
    QTimer m_timeOfDayTimer;

    // Check-in and registration.
    std::optional<QDateTime> m_lastCheckin;
    QTimer m_checkinTimer;
    bool m_checkinRunning = false;
    SharedRun m_registration;
    SharedRun m_checkinExchange;
    /// The check-in of the exchange under way; empty when there is none.
    CheckinCall m_checkinOnItsWay;

    // The fingerprint file.
    std::optional<FingerprintFile> m_fingerprintFile;
    QTimer m_fingerprintCheckTimer;
    bool m_fingerprintCheckRunning = false;
};

} // namespace ondrel
