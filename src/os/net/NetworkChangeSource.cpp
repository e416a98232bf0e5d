// SPDX-License-Identifier: MIT
#include "os/net/NetworkChangeSource.h"

#include <array>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "os/net/NetlinkSocket.h"

namespace ondrel {

namespace {

template<typename Body> QByteArray dumpRequest(quint16 type, quint32 sequence)
{
    struct
    {
        nlmsghdr header;
        Body body;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    // The family is the first field of both bodies; AF_UNSPEC asks for every family.
    return QByteArray(reinterpret_cast<const char *>(&request), sizeof request);
}

} // namespace

NetworkChangeSource::NetworkChangeSource(SystemLog log, QObject *parent)
    : QObject(parent)
    , m_socket(new NetlinkSocket(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR,
          std::move(log), QStringLiteral("Network change notifications"), QStringLiteral("rtnetlink"), this))
{
    connect(m_socket, &NetlinkSocket::readable, this, &NetworkChangeSource::drain);
    // The links and addresses already there, so that the first message about one that changes
    // nothing is no change either. Without the lists, such a message counts once per link or address.
    askForLists();
    askNextList();
}

NetworkChangeSource::~NetworkChangeSource() = default;

bool NetworkChangeSource::isAvailable() const
{
    return m_socket->isOpen();
}

void NetworkChangeSource::askForLists()
{
    m_waitingDumps = { Dump::links, Dump::addresses };
}

void NetworkChangeSource::askNextList()
{
    // The kernel runs one dump at a time per socket: the next waits for the end of the last.
    while (!m_runningDump && !m_waitingDumps.isEmpty() && m_socket->isOpen()) {
        const Dump dump = m_waitingDumps.takeFirst();
        const quint32 sequence = ++m_sequence;
        const QByteArray request = dump == Dump::links ? dumpRequest<ifinfomsg>(RTM_GETLINK, sequence)
                                                       : dumpRequest<ifaddrmsg>(RTM_GETADDR, sequence);
        if (m_socket->send(request))
            m_runningDump = sequence;
    }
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
            // The kernel dropped messages for us: one of them may have been a change, and what we
            // know may be out of date, so that a change back to it would pass unseen. Learn anew.
            sawChange = true;
            m_filter.forget();
            askForLists();
            continue;
        }
        // A cut datagram lost whatever followed the cut.
        const bool change = m_filter.take(QByteArrayView(buffer.data(), read.size)) || read.truncated;
        sawChange = sawChange || change;
        if (m_runningDump && m_filter.lastAnsweredRequest() == *m_runningDump)
            m_runningDump.reset();
    }
    askNextList();
    if (sawChange)
        Q_EMIT changed();
}

} // namespace ondrel
