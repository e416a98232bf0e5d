// SPDX-License-Identifier: MIT
#include "os/NetworkChangeSource.h"

#include <array>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include "os/NetlinkSocket.h"

namespace ondrel {

NetworkChangeSource::NetworkChangeSource(SystemLog log, QObject *parent)
    : QObject(parent)
    , m_socket(new NetlinkSocket(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR,
          std::move(log), QStringLiteral("Network change notifications"), QStringLiteral("rtnetlink"), this))
{
    connect(m_socket, &NetlinkSocket::readable, this, &NetworkChangeSource::drain);
}

NetworkChangeSource::~NetworkChangeSource() = default;

bool NetworkChangeSource::isAvailable() const
{
    return m_socket->isOpen();
}

void NetworkChangeSource::drain()
{
    // One signal per wake-up: a burst of link and address messages is one change to the reader.
    bool sawChange = false;
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        const NetlinkSocket::Status status = m_socket->read(buffer).status;
        if (status == NetlinkSocket::Status::Drained || status == NetlinkSocket::Status::Closed)
            break;
        // A message, or the kernel dropped some for us: either way something may have changed.
        sawChange = true;
    }
    if (sawChange)
        Q_EMIT changed();
}

} // namespace ondrel
