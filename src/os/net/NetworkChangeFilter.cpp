// SPDX-License-Identifier: MIT
#include "os/net/NetworkChangeFilter.h"

#include <cstring>

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace ondrel {

namespace {

constexpr quint32 watchedFlags = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;

} // namespace

bool NetworkChangeFilter::take(QByteArrayView datagram)
{
    bool change = false;
    qsizetype at = 0;
    while (at < datagram.size()) {
        const qsizetype left = datagram.size() - at;
        nlmsghdr header;
        if (left < qsizetype(sizeof header))
            return true;
        // Copied out: a datagram's bytes need not be aligned for the kernel's structures.
        std::memcpy(&header, datagram.data() + at, sizeof header);
        if (header.nlmsg_len < sizeof header || qsizetype(header.nlmsg_len) > left)
            return true;
        const QByteArrayView payload = datagram.sliced(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        change = takeMessage(header.nlmsg_type, header.nlmsg_flags, payload) || change;
        at += NLMSG_ALIGN(qsizetype(header.nlmsg_len));
    }
    return change;
}

bool NetworkChangeFilter::takeMessage(quint16 type, quint16 flags, QByteArrayView payload)
{
    switch (type) {
    case RTM_NEWADDR:
    case RTM_DELADDR:
        return true;
    case RTM_NEWLINK:
    case RTM_DELLINK:
        break;
    default:
        return false; // the end of the dump, an error answer, nothing we asked for
    }
    ifinfomsg link;
    if (payload.size() < qsizetype(sizeof link))
        return true;
    std::memcpy(&link, payload.data(), sizeof link);
    if (type == RTM_DELLINK) {
        m_linkStates.remove(link.ifi_index);
        return true;
    }
    const quint32 state = link.ifi_flags & watchedFlags;
    const auto known = m_linkStates.constFind(link.ifi_index);
    // A new link comes with every changed-flags bit set.
    bool change = (link.ifi_change & watchedFlags) != 0;
    if (known == m_linkStates.cend())
        change = change || (flags & NLM_F_MULTI) == 0;
    else
        change = change || *known != state;
    m_linkStates.insert(link.ifi_index, state);
    return change;
}

} // namespace ondrel
