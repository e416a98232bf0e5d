// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "os/net/LookupThreadPool.h"
#include "wire/Error.h"

namespace ondrel {

/// A host name that could not be resolved: the resolver's error number and its text, which
/// is also the description. Made on a look-up thread.
class HostResolutionError : public Error
{
public:
    HostResolutionError(int code, QString text);

    /// The resolver's error number (an EAI_* value), 0 when the failure had no such number.
    int code() const { return m_code; }
    QString text() const { return description(); }

private:
    int m_code;
};

/// Turns a host name or numeric address into addresses, in the resolver's order.
class HostResolver
{
public:
    virtual ~HostResolver() = default;

    /// Throws HostResolutionError when the resolver fails; an empty list when the name has
    /// no IPv4 or IPv6 address.
    virtual QCoro::Task<QList<QHostAddress>> resolve(QString host) = 0;
};

/**
 * The system resolver (getaddrinfo, so /etc/hosts, mDNS and the local resolver daemon all
 * count) on threads of its own pool, awaited on the caller's loop. Concurrent calls run
 * side by side, up to the pool's limit. A caller that stops waiting leaves the look-up to
 * end on its own thread. Every call asks anew: nothing is cached, so an answer never
 * outlives a network change.
 */
class SystemHostResolver : public HostResolver
{
public:
    explicit SystemHostResolver(
        std::shared_ptr<LookupThreadPool> pool = std::make_shared<LookupThreadPool>());

    QCoro::Task<QList<QHostAddress>> resolve(QString host) override;

private:
    std::shared_ptr<LookupThreadPool> m_pool;
};

} // namespace ondrel
