// SPDX-License-Identifier: MIT
#include "os/net/NetworkChangeFilter.h"

#include <cstring>
#include <optional>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace ondrel {

namespace {

constexpr quint32 watchedFlags = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;

using Attributes = QHash<quint16, QByteArrayView>;

/// The attributes after a message's fixed part, by type (of a repeated type, the last); none
/// when they do not parse.
std::optional<Attributes> attributesOf(QByteArrayView payload, qsizetype fixedSize)
{
    Attributes found;
    qsizetype at = NLMSG_ALIGN(fixedSize);
    while (at < payload.size()) {
        rtattr header;
        if (payload.size() - at < qsizetype(sizeof header))
            return std::nullopt;
        std::memcpy(&header, payload.data() + at, sizeof header);
        if (header.rta_len < sizeof header || qsizetype(header.rta_len) > payload.size() - at)
            return std::nullopt;
        found.insert(header.rta_type, payload.sliced(at + RTA_LENGTH(0), header.rta_len - RTA_LENGTH(0)));
        at += RTA_ALIGN(qsizetype(header.rta_len));
    }
    return found;
}

/// `value` with its length in front, so that keys made of several values cannot run together.
void appendCounted(QByteArray &key, QByteArrayView value)
{
    key.append(char(value.size() >> 8)).append(char(value.size() & 0xFF)).append(value);
}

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
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)
            m_lastAnswered = header.nlmsg_seq;
        change = takeMessage(header.nlmsg_type, header.nlmsg_flags, payload) || change;
        at += NLMSG_ALIGN(qsizetype(header.nlmsg_len));
    }
    return change;
}

void NetworkChangeFilter::forget()
{
    m_links.clear();
    m_addresses.clear();
}

bool NetworkChangeFilter::takeMessage(quint16 type, quint16 flags, QByteArrayView payload)
{
    const bool listed = (flags & NLM_F_MULTI) != 0;
    switch (type) {
    case RTM_NEWADDR:
    case RTM_DELADDR:
        return takeAddress(type, listed, payload);
    case RTM_NEWLINK:
    case RTM_DELLINK:
        return takeLink(type, listed, payload);
    default:
        return false; // the end of the dump, an error answer, nothing we asked for
    }
}

bool NetworkChangeFilter::takeLink(quint16 type, bool listed, QByteArrayView payload)
{
    ifinfomsg link;
    if (payload.size() < qsizetype(sizeof link))
        return true;
    std::memcpy(&link, payload.data(), sizeof link);
    if (type == RTM_DELLINK) {
        m_links.remove(link.ifi_index);
        m_addresses.remove(link.ifi_index);
        return true;
    }
    const std::optional<Attributes> attributes = attributesOf(payload, sizeof link);
    if (!attributes) {
        m_links.remove(link.ifi_index); // its next message is judged afresh
        return true;
    }
    const auto known = m_links.constFind(link.ifi_index);
    const bool isKnown = known != m_links.cend();
    // A message without a name or hardware address leaves the one known in place.
    const auto valueOr = [&](quint16 attribute, const QByteArray &knownValue) {
        const auto found = attributes->constFind(attribute);
        return found != attributes->cend() ? found->toByteArray() : knownValue;
    };
    const Link seen { link.ifi_flags & watchedFlags,
        valueOr(IFLA_IFNAME, isKnown ? known->name : QByteArray()),
        valueOr(IFLA_ADDRESS, isKnown ? known->hardwareAddress : QByteArray()) };
    // A new link comes with every changed-flags bit set.
    bool change = (link.ifi_change & watchedFlags) != 0;
    if (!isKnown)
        change = change || !listed;
    else
        change = change || known->state != seen.state || known->name != seen.name
            || known->hardwareAddress != seen.hardwareAddress;
    m_links.insert(link.ifi_index, seen);
    return change;
}

bool NetworkChangeFilter::takeAddress(quint16 type, bool listed, QByteArrayView payload)
{
    ifaddrmsg address;
    if (payload.size() < qsizetype(sizeof address))
        return true;
    std::memcpy(&address, payload.data(), sizeof address);
    const std::optional<Attributes> attributes = attributesOf(payload, sizeof address);
    // Without either, nothing says which address the message is about.
    if (!attributes || (!attributes->contains(IFA_LOCAL) && !attributes->contains(IFA_ADDRESS)))
        return true;
    // Not the lifetimes or the flags: a renewal changes those and leaves the address as it was.
    QByteArray key;
    key.append(char(address.ifa_family)).append(char(address.ifa_prefixlen));
    appendCounted(key, attributes->value(IFA_LOCAL));
    appendCounted(key, attributes->value(IFA_ADDRESS));
    const qint32 index = qint32(address.ifa_index);
    if (type == RTM_DELADDR) {
        const auto known = m_addresses.find(index);
        if (known != m_addresses.end()) {
            known->remove(key);
            if (known->isEmpty())
                m_addresses.erase(known);
        }
        return true;
    }
    QSet<QByteArray> &known = m_addresses[index];
    if (known.contains(key))
        return false;
    known.insert(key);
    return !listed;
}

} // namespace ondrel
