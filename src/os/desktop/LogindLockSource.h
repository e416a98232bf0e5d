// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <optional>

#include "os/desktop/DBusRetry.h"
#include "os/desktop/ScreenLockSource.h"
#include "os/log/SystemLog.h"

namespace ondrel {

class DBusSignalRelay;

/**
 * Follows the `LockedHint` of our own login session: true means locked, false unlocked.
 *
 * start() finds the session without blocking: the one named by `sessionId` (XDG_SESSION_ID),
 * else the one of this process, else the user's display session (a step that fails or is not
 * answered in time passes on to the next); then it listens to that session's PropertiesChanged.
 * When the service cannot be reached or no step finds the session it writes one error line and
 * looks again later (see DBusRetry), with one info line once the session is found. Answers and
 * signals of the wrong types are written as debug lines and change nothing.
 */
class LogindLockSource final : public ScreenLockSource
{
    Q_OBJECT

public:
    static inline const QString defaultService = QStringLiteral("org.freedesktop.login1");
    /// logind answers at once; a hung one must not keep the lock watch pending for long.
    static constexpr std::chrono::milliseconds defaultCallTimeout = std::chrono::seconds(5);

    explicit LogindLockSource(SystemLog log, QDBusConnection bus = QDBusConnection::systemBus(),
        QString service = defaultService, QString sessionId = qEnvironmentVariable("XDG_SESSION_ID"),
        std::chrono::milliseconds callTimeout = defaultCallTimeout,
        DBusRetry::Pacing retryPacing = DBusRetry::defaultPacing, QObject *parent = nullptr);
    ~LogindLockSource() override;

    void start() override;
    void stop() override;

    /// The session object watched; empty until it has been found.
    QString sessionPath() const { return m_sessionPath; }

private:
    /// The ways to our session, tried in this order.
    enum class Step { bySessionId, byProcess, byUser, userDisplay };

    static QString stepName(Step step);

    void findSession();
    void resolve(Step step);
    void call(Step step, const QString &object, const QString &interface, const QString &method,
        const QVariantList &arguments);
    void resolved(Step step, const QDBusMessage &reply);
    std::optional<QString> sessionPathFrom(Step step, const QDBusMessage &reply) const;
    void watch(const QString &sessionPath);
    void propertiesChanged(const QDBusMessage &message);
    void lookUpFailed(const QString &reason, const QDBusMessage &reply);

    SystemLog m_log;
    QDBusConnection m_bus;
    QString m_service;
    QString m_sessionId;
    std::chrono::milliseconds m_callTimeout;
    QString m_sessionPath;
    QString m_userPath;
    DBusRetry m_retry;
    DBusSignalRelay *m_relay = nullptr;
    bool m_started = false;
    bool m_stopped = false;
};

} // namespace ondrel
