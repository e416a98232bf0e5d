// SPDX-License-Identifier: MIT
#include "os/net/HostResolver.h"

#include <QFuture>
#include <QPromise>
#include <QUrl>

#include <QCoro/QCoroFuture>

#include <netdb.h>
#include <sys/socket.h>

namespace ondrel {

namespace {

struct Lookup
{
    QList<QHostAddress> addresses;
    int error = 0;
    QString errorText;
};

// Runs on a pool thread: getaddrinfo blocks.
Lookup lookUp(const QString &host)
{
    // International names go to the resolver in their ASCII form.
    QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        name = host.toUtf8();

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address, not one per socket type

    addrinfo *list = nullptr;
    Lookup lookup;
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (status != 0) {
        lookup.error = status;
        lookup.errorText = QString::fromLocal8Bit(gai_strerror(status));
        return lookup;
    }
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            lookup.addresses.append(QHostAddress(entry->ai_addr));
    }
    freeaddrinfo(list);
    return lookup;
}

} // namespace

HostResolutionError::HostResolutionError(int code, QString text)
    : Error(std::move(text))
    , m_code(code)
{ }

SystemHostResolver::SystemHostResolver(std::shared_ptr<LookupThreadPool> pool)
    : m_pool(std::move(pool))
{ }

QCoro::Task<QList<QHostAddress>> SystemHostResolver::resolve(QString host)
{
    // The job owns the promise: a caller gone meanwhile only means nobody reads the answer.
    auto promise = std::make_shared<QPromise<Lookup>>();
    const QFuture<Lookup> future = promise->future();
    promise->start();
    const bool started = m_pool->start([promise, host] {
        promise->addResult(lookUp(host));
        promise->finish();
    });
    if (!started)
        throw HostResolutionError(EAI_SYSTEM, QStringLiteral("No thread for the host look-up"));

    co_await QFuture<void>(future);
    if (future.resultCount() == 0)
        throw HostResolutionError(EAI_SYSTEM, QStringLiteral("The host look-up ended without an answer"));
    const Lookup lookup = future.result();
    if (lookup.error != 0)
        throw HostResolutionError(lookup.error, lookup.errorText);
    co_return lookup.addresses;
}

} // namespace ondrel
