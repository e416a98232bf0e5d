// SPDX-License-Identifier: MIT
#include "os/desktop/DBusSignalRelay.h"

namespace ondrel {

// Passes service, path, interface, connection and parent unchanged to QDBusAbstractInterface; the
// relay only adds the signals its header declares.
DBusSignalRelay::DBusSignalRelay(const QString &service, const QString &path, const char *interface,
    const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, interface, connection, parent)
{ }

} // namespace ondrel
