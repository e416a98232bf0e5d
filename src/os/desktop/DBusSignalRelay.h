// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusMessage>

namespace ondrel {

/**
 * Hands on the D-Bus signals we listen to, from one sender, object and interface, as Qt
 * signals carrying the whole message: whatever its argument types, so the receiver checks
 * them itself instead of Qt dropping a mismatch unseen. Each Qt signal is named after the
 * D-Bus member it carries; only the ones connected to are subscribed to on the bus.
 */
class DBusSignalRelay final : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    DBusSignalRelay(const QString &service, const QString &path, const char *interface,
        const QDBusConnection &connection, QObject *parent = nullptr);

Q_SIGNALS:
    void PropertiesChanged(const QDBusMessage &message);
    void ActiveChanged(const QDBusMessage &message);
    void WatchFired(const QDBusMessage &message);
};

} // namespace ondrel
