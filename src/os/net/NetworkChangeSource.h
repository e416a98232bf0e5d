// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include "os/net/NetworkChangeFilter.h"
#include "os/log/SystemLog.h"

namespace ondrel {

class NetlinkSocket;

/**
 * Tells when the system's links or interface addresses have changed, from an rtnetlink socket
 * subscribed to the link and IPv4/IPv6 address groups and watched on the main loop. Link
 * messages that change neither a link's presence nor its up, running or carrier state (an
 * alias, a Wi-Fi scan) are not changes; see NetworkChangeFilter.
 *
 * When the socket cannot be opened it writes one error line, reports itself unavailable and
 * never emits.
 */
class NetworkChangeSource : public QObject
{
    Q_OBJECT

public:
    explicit NetworkChangeSource(SystemLog log, QObject *parent = nullptr);
    ~NetworkChangeSource() override;

    bool isAvailable() const;

Q_SIGNALS:
    /// Emitted once for every batch of kernel messages read together that holds a change,
    /// and when the kernel reports that messages were lost.
    void changed();

private:
    void drain();

    NetlinkSocket *m_socket;
    NetworkChangeFilter m_filter;
};

} // namespace ondrel
