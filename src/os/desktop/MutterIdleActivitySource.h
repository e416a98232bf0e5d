// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

#include "os/desktop/DBusRetry.h"
#include "os/log/SystemLog.h"
#include "os/desktop/UserActivitySource.h"

namespace ondrel {

class DBusSignalRelay;

/**
 * User activity from the GNOME compositor's idle monitor, for Wayland sessions where no
 * client sees global input: a user-active watch fires at the next input of any kind, and
 * that counts as a click. The watch fires once; it is set again after `rearmDelay`.
 *
 * A watch that cannot be set (an error, an answer of the wrong type or none in time) or that
 * the monitor drops by leaving the bus is set again later (see DBusRetry): one info line when
 * activity stops being seen, one when it is seen again. A watch whose answer comes after stop()
 * is removed.
 */
class MutterIdleActivitySource final : public UserActivitySource
{
    Q_OBJECT

public:
    static inline const QString defaultService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
    /// Every input fires a fresh watch; a pause keeps a busy user from costing a call per keystroke,
    /// while the time of activity stays accurate well within the day that is all it is read for.
    static constexpr std::chrono::milliseconds defaultRearmDelay = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds defaultCallTimeout = std::chrono::seconds(5);

    explicit MutterIdleActivitySource(SystemLog log, QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = defaultService, std::chrono::milliseconds rearmDelay = defaultRearmDelay,
        std::chrono::milliseconds callTimeout = defaultCallTimeout,
        DBusRetry::Pacing retryPacing = DBusRetry::defaultPacing, QObject *parent = nullptr);
    ~MutterIdleActivitySource() override;

    bool start() override;
    void stop() override;

private:
    void arm();
    static std::optional<uint> watchIn(const QDBusMessage &reply);
    void armed(const QDBusMessage &reply, std::optional<uint> watch);
    void failed(const QString &reason, const QDBusMessage &reply = {});
    void serviceLost();
    void removeWatch(uint watch);
    void watchFired(const QDBusMessage &message);
    QDBusMessage monitorCall(const QString &method) const;

    SystemLog m_log;
    QDBusConnection m_bus;
    QString m_service;
    std::chrono::milliseconds m_callTimeout;
    QTimer m_rearm;
    DBusRetry m_retry;
    DBusSignalRelay *m_relay = nullptr;
    std::optional<uint> m_watch;
    bool m_stopped = false;
};

} // namespace ondrel
