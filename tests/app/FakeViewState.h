// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusViewState.h"

namespace ondrel::test {

/// State for the views that the test sets field by field; every setter emits its signal.
class FakeViewState final : public StatusViewState
{
    Q_OBJECT

public:
    using StatusViewState::StatusViewState;

    std::optional<FingerprintFile> fingerprintFile() const override { return m_fingerprintFile; }
    std::optional<NetworkContext> context() const override { return m_context; }
    std::optional<Fingerprint> fingerprint() const override { return m_fingerprint; }
    std::optional<QDateTime> lastCheckin() const override { return m_lastCheckin; }
    std::optional<QDateTime> lastPresenceCheck() const override { return m_lastPresenceCheck; }
    std::optional<QDateTime> lastPresenceSend() const override { return m_lastPresenceSend; }
    QList<PeripheralInfo> peripherals() const override { return m_peripherals; }
    QString userName() const override { return m_userName; }
    std::optional<QString> serialNumber() const override { return m_serialNumber; }
    QString modelName() const override { return m_modelName; }
    QCoro::Task<std::optional<QString>> computerName() const override;

    void setFingerprintFile(std::optional<FingerprintFile> file);
    void setContext(std::optional<NetworkContext> context);
    void setFingerprint(std::optional<Fingerprint> fingerprint);
    void setLastCheckin(std::optional<QDateTime> moment);
    void setLastPresenceCheck(std::optional<QDateTime> moment);
    void setLastPresenceSend(std::optional<QDateTime> moment);
    void setPeripherals(QList<PeripheralInfo> peripherals);

    // Read afresh by the views, so plain fields.
    QString m_userName = QStringLiteral("jdoe");
    std::optional<QString> m_serialNumber;
    QString m_modelName = QStringLiteral("Unknown Device");
    std::optional<QString> m_computerName;

private:
    std::optional<FingerprintFile> m_fingerprintFile;
    std::optional<NetworkContext> m_context;
    std::optional<Fingerprint> m_fingerprint;
    std::optional<QDateTime> m_lastCheckin;
    std::optional<QDateTime> m_lastPresenceCheck;
    std::optional<QDateTime> m_lastPresenceSend;
    QList<PeripheralInfo> m_peripherals;
};

} // namespace ondrel::test
