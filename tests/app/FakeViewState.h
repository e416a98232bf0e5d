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

    // Each getter returns its stored value. It stays empty or at its default until its setter or
    // public field is written.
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
    // Defined elsewhere as a coroutine that completes at once with m_computerName.
    QCoro::Task<std::optional<QString>> computerName() const override;

    // Every setter goes through write(), so its signal is emitted even when the new value equals
    // the old one.
    void setFingerprintFile(std::optional<FingerprintFile> file)
    {
        write(m_fingerprintFile, std::move(file), &FakeViewState::fingerprintFileChanged);
    }
    void setContext(std::optional<NetworkContext> context)
    {
        write(m_context, std::move(context), &FakeViewState::contextChanged);
    }
    void setFingerprint(std::optional<Fingerprint> fingerprint)
    {
        write(m_fingerprint, std::move(fingerprint), &FakeViewState::fingerprintChanged);
    }
    void setLastCheckin(std::optional<QDateTime> moment)
    {
        write(m_lastCheckin, std::move(moment), &FakeViewState::lastCheckinChanged);
    }
    void setLastPresenceCheck(std::optional<QDateTime> moment)
    {
        write(m_lastPresenceCheck, std::move(moment), &FakeViewState::lastPresenceCheckChanged);
    }
    void setLastPresenceSend(std::optional<QDateTime> moment)
    {
        write(m_lastPresenceSend, std::move(moment), &FakeViewState::lastPresenceSendChanged);
    }
    void setPeripherals(QList<PeripheralInfo> peripherals)
    {
        write(m_peripherals, std::move(peripherals), &FakeViewState::peripheralsChanged);
    }

    // Read afresh by the views, so plain fields.
    QString m_userName = QStringLiteral("jdoe");
    std::optional<QString> m_serialNumber;
    QString m_modelName = QStringLiteral("Unknown Device");
    // Writing these public fields emits no signal. A view sees a new value only when it next reads
    // it. m_computerName feeds computerName() and starts empty.
    std::optional<QString> m_computerName;

private:
    // changed points to a parameterless member signal. The field is assigned before the signal is
    // emitted, so connected slots that call the getter already read the new value; swapping the
    // two steps would hand them the old one.
    template<typename T> void write(T &field, T value, void (FakeViewState::*changed)())
    {
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    // These fields are private so that every change passes through a setter and emits its signal.
    std::optional<FingerprintFile> m_fingerprintFile;
    std::optional<NetworkContext> m_context;
    std::optional<Fingerprint> m_fingerprint;
    std::optional<QDateTime> m_lastCheckin;
    std::optional<QDateTime> m_lastPresenceCheck;
    std::optional<QDateTime> m_lastPresenceSend;
    QList<PeripheralInfo> m_peripherals;
};

} // namespace ondrel::test
