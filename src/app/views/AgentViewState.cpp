// SPDX-License-Identifier: MIT
#include "app/views/AgentViewState.h"

#include "agent/Agent.h"

namespace ondrel {

// Wires seven Agent signals to the StatusViewState signals of the same names, so views connect to
// this state rather than to the Agent.
AgentViewState::AgentViewState(const Agent &agent, ComputerName computerName, QObject *parent)
    : StatusViewState(parent)
    , m_agent(agent)
    , m_computerName(std::move(computerName))
{
    // Signal-to-signal connections: the state emits whenever the agent does, with no filtering or
    // batching.
    connect(&agent, &Agent::fingerprintFileChanged, this, &StatusViewState::fingerprintFileChanged);
    connect(&agent, &Agent::contextChanged, this, &StatusViewState::contextChanged);
    connect(&agent, &Agent::fingerprintChanged, this, &StatusViewState::fingerprintChanged);
    connect(&agent, &Agent::lastCheckinChanged, this, &StatusViewState::lastCheckinChanged);
    connect(&agent, &Agent::lastPresenceCheckChanged, this, &StatusViewState::lastPresenceCheckChanged);
    connect(&agent, &Agent::lastPresenceSendChanged, this, &StatusViewState::lastPresenceSendChanged);
    connect(&agent, &Agent::peripheralsChanged, this, &StatusViewState::peripheralsChanged);
}

std::optional<FingerprintFile> AgentViewState::fingerprintFile() const
{
    // Every getter reads through to the agent on each call; nothing is cached here.
    return m_agent.fingerprintFile();
}

std::optional<NetworkContext> AgentViewState::context() const
{
    return m_agent.context();
}

std::optional<Fingerprint> AgentViewState::fingerprint() const
{
    return m_agent.fingerprint();
}

std::optional<QDateTime> AgentViewState::lastCheckin() const
{
    return m_agent.lastCheckin();
}

std::optional<QDateTime> AgentViewState::lastPresenceCheck() const
{
    return m_agent.lastPresenceCheck();
}

std::optional<QDateTime> AgentViewState::lastPresenceSend() const
{
    return m_agent.lastPresenceSend();
}

QList<PeripheralInfo> AgentViewState::peripherals() const
{
    return m_agent.peripherals();
}

QString AgentViewState::userName() const
{
    // Read through the agent's user state each time.
    return m_agent.userState().userName();
}

std::optional<QString> AgentViewState::serialNumber() const
{
    // The serial number may be missing and is passed on as an optional.
    return m_agent.machineState().serialNumber();
}

QString AgentViewState::modelName() const
{
    return m_agent.machineState().modelName();
}

QCoro::Task<std::optional<QString>> AgentViewState::computerName() const
{
    // Not cached: each call starts a new lookup and returns a QCoro task that the caller must
    // await.
    return m_computerName.lookup();
}

} // namespace ondrel
