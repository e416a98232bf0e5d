// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "agent/PeripheralInfo.h"
#include "presence/model/Fingerprint.h"
#include "presence/model/FingerprintFile.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

/**
 * What the status window reads of the agent: its observable fields with one change signal
 * each, and the machine facts that are worked out afresh at every read. Views hold no copy
 * of it; they read it again whenever they rebuild.
 *
 * All on the main thread. A change signal may fire with an unchanged value.
 */
class StatusViewState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<FingerprintFile> fingerprintFile() const = 0;
    virtual std::optional<NetworkContext> context() const = 0;
    /// The remembered match.
    virtual std::optional<Fingerprint> fingerprint() const = 0;
    virtual std::optional<QDateTime> lastCheckin() const = 0;
    virtual std::optional<QDateTime> lastPresenceCheck() const = 0;
    virtual std::optional<QDateTime> lastPresenceSend() const = 0;
    /// The known displays, in the order the last scan listed them (repeats included).
    virtual QList<PeripheralInfo> peripherals() const = 0;

    /// The user the agent reports for: the "username" setting, else the login name.
    virtual QString userName() const = 0;
    virtual std::optional<QString> serialNumber() const = 0;
    /// "Unknown Device" when the system does not say.
    virtual QString modelName() const = 0;
    /// The name the user gave this computer; none when the system knows none. Never throws.
    virtual QCoro::Task<std::optional<QString>> computerName() const = 0;

Q_SIGNALS:
    void fingerprintFileChanged();
    void contextChanged();
    void fingerprintChanged();
    void lastCheckinChanged();
    void lastPresenceCheckChanged();
    void lastPresenceSendChanged();
    void peripheralsChanged();
};

} // namespace ondrel
