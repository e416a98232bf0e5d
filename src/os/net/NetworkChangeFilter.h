// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QHash>

namespace ondrel {

/**
 * Tells which rtnetlink messages change the network as a snapshot sees it: an address added
 * or removed, a link added or removed, a link taken up or down, or its carrier gained or lost.
 * Other link messages (an alias, a Wi-Fi scan, new statistics) are not changes.
 *
 * The kernel reports a carrier change with no changed-flags bits set, so each link's last
 * state is kept and compared. Replies to a link dump (marked multipart) only teach states;
 * the first message of a link not seen before is a change. Bytes that do not make a whole
 * message are a change too: what they said is unknown.
 */
class NetworkChangeFilter
{
public:
    /// Whether the messages of one datagram hold a change; keeps the link states they carry.
    bool take(QByteArrayView datagram);

private:
    bool takeMessage(quint16 type, quint16 flags, QByteArrayView payload);

    QHash<qint32, quint32> m_linkStates; // interface index to its up, running and carrier flags
};

} // namespace ondrel
