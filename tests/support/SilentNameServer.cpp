// SPDX-License-Identifier: MIT
#include "support/SilentNameServer.h"

#include "support/NetworkNamespace.h"

namespace ondrel::test {

SilentNameServer::SilentNameServer(
    NetworkNamespace &ns, std::chrono::seconds timeout, const QByteArray &hosts)
{
    // One server, one try: a look-up waits `timeout` once. A name with a trailing dot skips
    // the search domains, so it is asked exactly once.
    const QByteArray resolvConf = "nameserver 127.0.0.1\noptions timeout:"
        + QByteArray::number(qMax<qint64>(1, timeout.count())) + " attempts:1\n";
    m_ready = m_socket.bind(QHostAddress::LocalHost, 53)
        && ns.overlayFile(QStringLiteral("/etc/resolv.conf"), resolvConf)
        && ns.overlayFile(QStringLiteral("/etc/hosts"), hosts)
        && ns.overlayFile(QStringLiteral("/etc/nsswitch.conf"), "hosts: files dns\n");
}

} // namespace ondrel::test
