// SPDX-License-Identifier: MIT
#include "agent/NetworkMonitor.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>

#include "async/Attempt.h"
#include "async/DetachedTask.h"
#include "wire/Error.h"

namespace ondrel {

QStringList NetworkMonitor::filterPrefixes()
{
    return { QStringLiteral("127."), QStringLiteral("fe80::"), QStringLiteral("::1") };
}

NetworkMonitor::NetworkMonitor(
    std::unique_ptr<NetworkSnapshotSource> source, std::chrono::milliseconds debounce, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_logger(SystemLog::agent(QStringLiteral("NetworkMonitor")))
{
    // The source's change signal goes through networkChanged, so a system change only restarts the
    // debounce and never refreshes at once.
    connect(m_source.get(), &NetworkSnapshotSource::changed, this, &NetworkMonitor::networkChanged);
    // Single-shot, so a burst of requests inside one interval ends in one timeout and one refresh.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &NetworkMonitor::refresh);

    m_logger.info(QStringLiteral("Sending interface change because of startup"));
    // Even the first snapshot waits out the debounce: with the default, nothing is queued until 5
    // s after construction.
    requestRefresh();
}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::requestRefresh()
{
    // start() on a running timer restarts it: with a 5 s debounce, requests at 0 s and 3 s give a
    // single refresh at 8 s.
    m_debounce.start();
}

void NetworkMonitor::networkChanged()
{
    m_logger.debug(QStringLiteral("Sending interface change because network_change notification received"));
    requestRefresh();
}

void NetworkMonitor::refresh()
{
    if (m_refreshing) {
        m_logger.debug(QStringLiteral("Already refreshing, ignoring"));
        // Dropping it could leave the snapshot stale until the next change, hours later.
        m_refreshRequested = true;
        return;
    }
    // Set before the task starts: a refresh that ends at once must find it to clear.
    m_refreshing = true;
    // The task gets a guarded pointer rather than this, so after each await it can tell whether
    // the monitor was destroyed meanwhile.
    startDetached(runRefreshes(QPointer<NetworkMonitor>(this)), m_logger, QStringLiteral("Network refresh"));
}

// Static and taking the pointer by value, so the coroutine frame holds its own copy, which stays
// valid however long the task runs.
QCoro::Task<> NetworkMonitor::runRefreshes(QPointer<NetworkMonitor> self)
{
    // However the task ends, no stale marker may block later refreshes.
    const auto clearMarker = qScopeGuard([self] {
        if (self)
            self->m_refreshing = false;
    });
    do {
        // Cleared before the await, so a request arriving while the context is built sets it again
        // and the loop runs one more pass; any number of such requests merge into that one pass.
        self->m_refreshRequested = false;
        self->m_logger.debug(QStringLiteral("Refreshing MAC address list"));
        std::optional<NetworkContext> context = co_await self->buildContext();
        if (!self || !context)
            co_return; // the monitor went away meanwhile
        self->m_logger.debug(QStringLiteral("Yielding network context"));
        self->m_networkContextSequence.push(std::move(*context));
    } while (self->m_refreshRequested);
}

QCoro::Task<std::optional<NetworkContext>> NetworkMonitor::buildContext()
{
    // Kept across the await so the code after it never touches a destroyed monitor.
    const QPointer<NetworkMonitor> self(this);
    // Interfaces and addresses are read synchronously before the lookup, so one snapshot pairs
    // them with the IPv4 answer that follows.
    updateInterfaces();
    m_addresses = addressList();

    const Attempt<std::optional<QString>> lookedUp = co_await attempt(m_source->publicIPv4());
    if (!self)
        co_return std::nullopt;
    // On a failure or an empty answer m_externalIpV4 keeps its last value, so the snapshot repeats
    // the previous public address instead of losing it.
    if (lookedUp.failed())
        m_logger.error(QStringLiteral("Error fetching ipv4 address ") + describe(lookedUp.failure()));
    else if (lookedUp.value())
        m_externalIpV4 = lookedUp.value();

    co_return NetworkContext { m_externalIpV4, m_addresses, m_externalIpv6, m_interfaces };
}

void NetworkMonitor::updateInterfaces()
{
    const std::optional<QList<NetworkInterface>> found = m_source->interfaces();
    // When the source has no list, the previous interfaces stay in place.
    if (!found)
        return;
    // Compared as sets: the same interfaces in a new order keep the old list.
    const QSet<NetworkInterface> fresh(found->cbegin(), found->cend());
    const QSet<NetworkInterface> previous(m_interfaces.cbegin(), m_interfaces.cend());
    // Sets also collapse duplicates, so [a, a, b] equals [b, a]; the stored list then keeps its
    // old order.
    if (fresh == previous)
        return;
    m_logger.debug(QStringLiteral("Interface list changed"));
    m_interfaces = *found;
}

QList<NetworkAddress> NetworkMonitor::addressList() const
{
    const QStringList prefixes = filterPrefixes();
    QList<NetworkAddress> result;
    // The source's order is kept; the filter only removes entries.
    for (const NetworkAddress &entry : m_source->addresses()) {
        const bool filtered = std::any_of(prefixes.cbegin(), prefixes.cend(),
            [&](const QString &prefix) { return entry.address.startsWith(prefix, Qt::CaseSensitive); });
        if (!filtered)
            result.append(entry);
    }
    return result;
}

} // namespace ondrel
