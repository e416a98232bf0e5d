// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include "os/desktop/ScreenLockSource.h"
#include "os/log/SystemLog.h"

namespace ondrel {

class DBusSignalRelay;

/**
 * Follows the screen saver's ActiveChanged signal on the session bus, for lockers that never
 * set the login session's lock hint: active means locked. The service may come and go; the
 * subscription holds either way. Signals of the wrong types are written as debug lines.
 */
class ScreenSaverLockSource final : public ScreenLockSource
{
    Q_OBJECT

public:
    static inline const QString defaultService = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString defaultPath = QStringLiteral("/org/freedesktop/ScreenSaver");

    explicit ScreenSaverLockSource(SystemLog log, QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = defaultService, QString path = defaultPath, QObject *parent = nullptr);
    ~ScreenSaverLockSource() override;

    void start() override;
    void stop() override;

private:
    void activeChanged(const QDBusMessage &message);

    SystemLog m_log;
    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    DBusSignalRelay *m_relay = nullptr;
    bool m_stopped = false;
};

} // namespace ondrel
