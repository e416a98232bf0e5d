// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>

#include <optional>

#include "os/net/NetworkChangeFilter.h"
#include "os/log/SystemLog.h"

namespace ondrel {

class NetlinkSocket;

/**
 * Tells when the system's links or interface addresses have changed, from an rtnetlink socket
 * subscribed to the link and IPv4/IPv6 address groups and watched on the main loop. Messages
 * that change nothing in the links and addresses there (an alias, a Wi-Fi scan, an address's
 * lifetimes renewed) are not changes; see NetworkChangeFilter. The links and addresses there
 * are asked for at the start, and again after the kernel dropped messages.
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
    enum class Dump { links, addresses };

    void askForLists();
    void askNextList();
    void drain();

    NetlinkSocket *m_socket;
    NetworkChangeFilter m_filter;
    QList<Dump> m_waitingDumps;
    std::optional<quint32> m_runningDump; // its sequence number
    quint32 m_sequence = 0;
};

} // namespace ondrel
