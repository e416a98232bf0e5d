// SPDX-License-Identifier: MIT
#include "os/desktop/DBusCall.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>

namespace ondrel {

void callDBus(QObject *context, const QDBusConnection &bus, const QDBusMessage &call,
    std::chrono::milliseconds timeout, std::function<void(const QDBusMessage &reply)> onReply)
{
    // The watcher belongs to the context, so a context that goes first takes the answer with it.
    auto *watcher
        = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(timeout.count())), context);
    // The connection's context is `context` too, so no reply reaches onReply after it is
    // destroyed.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context, [watcher, onReply = std::move(onReply)] {
            // deleteLater rather than delete, because the watcher is still emitting finished().
            // Its reply stays readable for the rest of this call.
            watcher->deleteLater();
            onReply(watcher->reply());
        });
}

// Only the listed error kinds count. Any other error, and any reply that is not an error, returns
// false.
bool peerIsUnreachable(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    switch (QDBusError(reply).type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::NoNetwork:
    case QDBusError::AccessDenied:
        return true;
    default:
        return false;
    }
}

QString describeReply(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    // A method reply of the wrong shape is shown by its signature. For example, a reply carrying
    // one string gives: unexpected answer of signature "s".
    return QStringLiteral("unexpected answer of signature \"") + reply.signature() + QLatin1Char('"');
}

} // namespace ondrel
