// SPDX-License-Identifier: MIT
#include "FakeViewState.h"

namespace ondrel::test {

QCoro::Task<std::optional<QString>> FakeViewState::computerName() const
{
    co_return m_computerName;
}

void FakeViewState::setFingerprintFile(std::optional<FingerprintFile> file)
{
    m_fingerprintFile = std::move(file);
    Q_EMIT fingerprintFileChanged();
}

void FakeViewState::setContext(std::optional<NetworkContext> context)
{
    m_context = std::move(context);
    Q_EMIT contextChanged();
}

void FakeViewState::setFingerprint(std::optional<Fingerprint> fingerprint)
{
    m_fingerprint = std::move(fingerprint);
    Q_EMIT fingerprintChanged();
}

void FakeViewState::setLastCheckin(std::optional<QDateTime> moment)
{
    m_lastCheckin = std::move(moment);
    Q_EMIT lastCheckinChanged();
}

void FakeViewState::setLastPresenceCheck(std::optional<QDateTime> moment)
{
    m_lastPresenceCheck = std::move(moment);
    Q_EMIT lastPresenceCheckChanged();
}

void FakeViewState::setLastPresenceSend(std::optional<QDateTime> moment)
{
    m_lastPresenceSend = std::move(moment);
    Q_EMIT lastPresenceSendChanged();
}

void FakeViewState::setPeripherals(QList<PeripheralInfo> peripherals)
{
    m_peripherals = std::move(peripherals);
    Q_EMIT peripheralsChanged();
}

} // namespace ondrel::test
