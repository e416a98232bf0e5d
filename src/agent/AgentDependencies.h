// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "agent/LockMonitor.h"
#include "agent/MachineState.h"
#include "agent/NetworkMonitor.h"
#include "async/Clock.h"
#include "config/Settings.h"
#include "os/desktop/ComputerName.h"
#include "os/crash/CrashReporter.h"
#include "os/desktop/OwnWindows.h"
#include "platform/AgentSecretStore.h"
#include "platform/FingerprintFileClient.h"
#include "presence/probes/ConditionProbes.h"

namespace ondrel {

class HttpSession;

/// The Agent's periods; the defaults are the production values.
struct AgentIntervals
{
    std::chrono::milliseconds checkin = std::chrono::hours(1);
    std::chrono::milliseconds fingerprintCheck = std::chrono::minutes(10);
    std::chrono::milliseconds timeOfDay = std::chrono::minutes(2);
    /// A display reconfiguration comes as a burst of callbacks, each with a rescan.
    std::chrono::milliseconds displayDebounce = std::chrono::seconds(5);
};

/**
 * Everything the Agent works with, handed in at creation so that tests can give fakes.
 * production() is the one place where the real ones are made.
 */
struct AgentDependencies
{
    using SecretLookup = std::function<QCoro::Task<AgentSecretLookup>()>;
    /// Stores the agent secret; true when the keychain confirmed the write.
    using SecretWriter = std::function<QCoro::Task<bool>(QString secret)>;

    /// One Settings for the whole agent: its copies share the unstored agent identifier.
    Settings settings;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    /// The zone of "today"; none: the system's zone, read at every test.
    std::optional<QTimeZone> timeZone;
    AgentIntervals intervals;

    std::unique_ptr<NetworkMonitor> networkMonitor;
    std::unique_ptr<MachineState> machineState;
    std::unique_ptr<LockMonitor> lockMonitor;
    std::unique_ptr<ConditionProbes> probes;

    SecretLookup lookupSecret;
    SecretWriter storeSecret;
    /// The name the registration gives the platform.
    ComputerName computerName;
    /// Where the fingerprint file's disk copy lives.
    QString fingerprintDirectory = FingerprintFileClient::defaultDirectory();

    /// Never null; owned by the application and outliving the Agent.
    CrashReporter *crashReporter = nullptr;
    /// Never null; carries every platform call and the log upload; outlives the Agent.
    HttpSession *session = nullptr;

    /// The real monitors, probes and keychain over the system, with `settings` shared by all;
    /// the platform calls and the web-content checks share `session`, where no exchange waits
    /// for another; clicks in `ownWindows` (the application's windows on the X display) are not
    /// activity. Made once per process: the keychain connection made here is the process's one.
    static AgentDependencies production(HttpSession &session, CrashReporter &crashReporter, Settings settings,
        std::shared_ptr<const OwnWindows> ownWindows = nullptr);

    /// The agent secret in the desktop keychain, under `store`'s service.
    static SecretLookup keychainLookup(AgentSecretStore store);
    static SecretWriter keychainWriter(AgentSecretStore store);
};

} // namespace ondrel
