// SPDX-License-Identifier: MIT
#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace ondrel {

/// What a host-name look-up found: the addresses in the resolver's order, or why none.
struct HostAddressLookupResult
{
    QList<QHostAddress> addresses;
    QString error; // empty when addresses were found
};

/**
 * Resolves `host` (a name or a numeric address) for a TCP connection with getaddrinfo on
 * a worker thread, asking the system resolver afresh every time (no cache of our own).
 * The future never fails; a look-up that finds nothing carries the resolver's message.
 * A caller that stops waiting may simply drop the future: the thread finishes on its own.
 */
QFuture<HostAddressLookupResult> resolveHostAddresses(const QString &host);

} // namespace ondrel
