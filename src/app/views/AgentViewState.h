// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusViewState.h"
#include "os/desktop/ComputerName.h"

namespace ondrel {

class Agent;

/// The status window's view of the running Agent: its fields and change signals as they are,
/// the machine facts from its machine state and user state, and the computer name asked anew.
class AgentViewState final : public StatusViewState
{
    Q_OBJECT

public:
    /// `agent` must outlive this object.
    explicit AgentViewState(
        const Agent &agent, ComputerName computerName = ComputerName(), QObject *parent = nullptr);

    std::optional<FingerprintFile> fingerprintFile() const override;
    std::optional<NetworkContext> context() const override;
    std::optional<Fingerprint> fingerprint() const override;
    std::optional<QDateTime> lastCheckin() const override;
    std::optional<QDateTime> lastPresenceCheck() const override;
    std::optional<QDateTime> lastPresenceSend() const override;
    QList<PeripheralInfo> peripherals() const override;
    QString userName() const override;
    std::optional<QString> serialNumber() const override;
    QString modelName() const override;
    QCoro::Task<std::optional<QString>> computerName() const override;

private:
    const Agent &m_agent;
    ComputerName m_computerName;
};

} // namespace ondrel
