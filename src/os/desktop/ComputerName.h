// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QDBusConnection;

namespace ondrel {

/// How long the name service may take to answer (it is started on demand).
inline constexpr std::chrono::milliseconds kComputerNameTimeout { 5'000 };

/**
 * The name the user gave this computer: hostnamed's pretty hostname, else the host name.
 * Asked afresh at every call; a missing or silent name service is no error.
 */
class ComputerName
{
public:
    /// Asks the system's name service on the system bus.
    ComputerName();
    /// Asks `service` on `bus` (the bus stays out of this header, so users need no D-Bus).
    explicit ComputerName(const QDBusConnection &bus,
        QString service = QStringLiteral("org.freedesktop.hostname1"),
        std::chrono::milliseconds timeout = kComputerNameTimeout);

    /// The pretty hostname when set, else the host name; none when neither is known.
    QCoro::Task<std::optional<QString>> lookup() const;

private:
    std::shared_ptr<const QDBusConnection> m_bus;
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace ondrel
