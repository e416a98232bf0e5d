// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QUdpSocket>

#include <chrono>

namespace ondrel::test {

class NetworkNamespace;

/**
 * Makes the system resolver of a NetworkNamespace (made with private mounts) ask a name
 * server on 127.0.0.1 that takes every query and never answers, as a name server does that
 * is slow or gone right after a network change. Each look-up that reaches it fails after
 * `timeout` (whole seconds, at least 1: the resolver's own unit); give names a trailing
 * dot, or search domains may add further waits. Names in `hosts` (an /etc/hosts text)
 * still answer at once; nothing else is asked.
 */
class SilentNameServer
{
public:
    SilentNameServer(NetworkNamespace &ns, std::chrono::seconds timeout, const QByteArray &hosts);

    /// False when the port or the files could not be set up (the test should fail).
    bool isReady() const { return m_ready; }

private:
    QUdpSocket m_socket; // bound and never read
    bool m_ready = false;
};

} // namespace ondrel::test
