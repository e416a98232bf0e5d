// SPDX-License-Identifier: MIT
#include "agent/AgentDependencies.h"

#include "presence/probes/LiveConditionProbes.h"

namespace ondrel {

AgentDependencies AgentDependencies::production(HttpSession &session, CrashReporter &crashReporter,
    Settings settings, std::shared_ptr<const OwnWindows> ownWindows)
{
    AgentDependencies dependencies;
    dependencies.settings = settings;
    dependencies.networkMonitor = std::make_unique<NetworkMonitor>();
    dependencies.machineState = MachineState::create(settings);
    dependencies.lockMonitor = std::make_unique<LockMonitor>(makeDesktopLockSource(LockMonitor::defaultLog()),
        makeDesktopActivitySource(LockMonitor::defaultLog(), std::move(ownWindows)));
    dependencies.probes = std::make_unique<LiveConditionProbes>(session);
    // The process's one keychain connection: the log upload looks the secret up through
    // `lookupSecret` too, so every keychain job of the agent is counted on it.
    const AgentSecretStore keychain(std::make_shared<KeychainConnection>());
    dependencies.lookupSecret = keychainLookup(keychain);
    dependencies.storeSecret = keychainWriter(keychain);
    dependencies.crashReporter = &crashReporter;
    dependencies.session = &session;
    return dependencies;
}

AgentDependencies::SecretLookup AgentDependencies::keychainLookup(AgentSecretStore store)
{
    return [store] { return store.lookupAgentSecret(); };
}

AgentDependencies::SecretWriter AgentDependencies::keychainWriter(AgentSecretStore store)
{
    return [store](QString secret) {
        return store.store(QString::fromUtf16(AgentSecretStore::agentSecretKey), std::move(secret));
    };
}

} // namespace ondrel
