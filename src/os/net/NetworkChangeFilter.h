// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>

namespace ondrel {

/**
 * Tells which rtnetlink messages change the network as a snapshot sees it, by what they change
 * in the links and addresses already known, not by their type: an address added or removed, a
 * link added or removed, renamed or given a new hardware address, taken up or down, or its
 * carrier gained or lost. The rest are not changes: an address that is there already (a router
 * advertisement or a lease renewing its lifetimes, new address flags), a link's alias, a Wi-Fi
 * scan, new statistics.
 *
 * An address is known by its interface index, family, prefix length and address; a link by its
 * index, with its up, running and carrier flags, name and hardware address. The kernel reports a
 * carrier change with no changed-flags bits set, so each link's last state is kept and
 * compared. Replies to a dump (marked multipart) only teach what is there; the first message of
 * a link or address not seen before is a change. Bytes that do not make a whole message or
 * attribute are a change too: what they said is unknown.
 */
class NetworkChangeFilter
{
public:
    /// Whether the messages of one datagram hold a change; keeps the links and addresses they carry.
    bool take(QByteArrayView datagram);

    /// Forgets every link and address, as after messages were lost: what a later dump lists is
    /// learnt afresh, and a message about anything else is a change.
    void forget();

    /// The sequence number of the last request whose answer ended (a dump's end or an error
    /// answer); 0 before any.
    quint32 lastAnsweredRequest() const { return m_lastAnswered; }

private:
    struct Link
    {
        quint32 state = 0; // up, running and carrier flags
        QByteArray name;
        QByteArray hardwareAddress;
    };

    bool takeMessage(quint16 type, quint16 flags, QByteArrayView payload);
    bool takeLink(quint16 type, bool listed, QByteArrayView payload);
    bool takeAddress(quint16 type, bool listed, QByteArrayView payload);

    QHash<qint32, Link> m_links; // by interface index
    QHash<qint32, QSet<QByteArray>> m_addresses; // by interface index: family, prefix and address
    quint32 m_lastAnswered = 0;
};

} // namespace ondrel
