// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <functional>

namespace ondrel {

/**
 * Sends a D-Bus method call without blocking and hands its reply (or error) to `onReply` on
 * the context's thread. Nothing is delivered once `context` is gone; a peer that never answers
 * ends as an error after `timeout`.
 */
void callDBus(QObject *context, const QDBusConnection &bus, const QDBusMessage &call,
    std::chrono::milliseconds timeout, std::function<void(const QDBusMessage &reply)> onReply);

/// True when the reply is an error that every further call to the same peer would meet as well.
/// A late answer is not one: it says nothing of the next call.
bool peerIsUnreachable(const QDBusMessage &reply);

/// "<error name>: <message>" for an error reply; the unexpected signature for any other.
QString describeReply(const QDBusMessage &reply);

} // namespace ondrel
