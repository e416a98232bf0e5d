// SPDX-License-Identifier: MIT
#include "os/net/NetworkChangeSource.h"

#include <array>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "os/net/NetlinkSocket.h"

namespace ondrel {

namespace {

QByteArray linkDumpRequest()
{
    struct
    {
        nlmsghdr header;
        ifinfomsg link;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.link.ifi_family = AF_UNSPEC;
    return QByteArray(reinterpret_cast<const char *>(&request), sizeof request);
}

} // namespace

NetworkChangeSource::NetworkChangeSource(SystemLog log, QObject *parent)
    : QObject(parent)
    , m_socket(new NetlinkSocket(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR,
          std::move(log), QStringLiteral("Network change notifications"), QStringLiteral("rtnetlink"), this))
{
    connect(m_socket, &NetlinkSocket::readable, this, &NetworkChangeSource::drain);
    // The links already there, so that the first message of one that changes nothing is no
    // change either. Without the list, such a message counts once per link.
    if (m_socket->isOpen())
        m_socket->send(linkDumpRequest());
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
        const NetlinkSocket::Read read = m_socket->read(buffer);
        if (read.status == NetlinkSocket::Status::Drained || read.status == NetlinkSocket::Status::Closed)
            break;
        if (read.status == NetlinkSocket::Status::Lost) {
            // The kernel dropped messages for us: one of them may have been a change.
            sawChange = true;
            continue;
        }
        // A cut datagram lost whatever followed the cut.
        const bool change = m_filter.take(QByteArrayView(buffer.data(), read.size)) || read.truncated;
        sawChange = sawChange || change;
    }
    if (sawChange)
        Q_EMIT changed();
}

} // namespace ondrel
