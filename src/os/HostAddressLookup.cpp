// SPDX-License-Identifier: MIT
#include "os/HostAddressLookup.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <netdb.h>
#include <sys/socket.h>

namespace ondrel {

namespace {

HostAddressLookupResult lookUp(const QString &host)
{
    HostAddressLookupResult result;
    // Internationalised names travel as their ASCII form.
    const QByteArray name = QUrl::toAce(host);
    // toAce gives an empty result for an empty or unconvertible name, and that ends the lookup
    // before the resolver is called.
    if (name.isEmpty()) {
        result.error = QStringLiteral("Invalid host name \"%1\"").arg(host);
        return result;
    }

    addrinfo hints {};
    // Either IPv4 or IPv6. Asking for stream sockets only keeps each address from appearing once
    // per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (status != 0) {
        // The resolver's message becomes the error and the address list stays empty; list was not
        // filled, so nothing is freed.
        result.error = QString::fromLocal8Bit(gai_strerror(status));
        return result;
    }
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (!entry->ai_addr)
            continue;
        const QHostAddress address(entry->ai_addr);
        // Duplicates are dropped and the resolver's order is kept.
        if (!address.isNull() && !result.addresses.contains(address))
            result.addresses.append(address);
    }
    freeaddrinfo(list);
    // A successful lookup that yields no usable address is still reported as an error.
    if (result.addresses.isEmpty())
        result.error = QStringLiteral("No address found for \"%1\"").arg(host);
    return result;
}

} // namespace

QFuture<HostAddressLookupResult> resolveHostAddresses(const QString &host)
{
    // getaddrinfo blocks, so it runs on Qt's global thread pool and the caller gets a future.
    return QtConcurrent::run(lookUp, host);
}

} // namespace ondrel
