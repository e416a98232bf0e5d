// SPDX-License-Identifier: MIT
#include <QTest>

#include <cstring>

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include "os/net/NetworkChangeFilter.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

template<typename Body> QByteArray message(quint16 type, const Body &body, quint16 flags = 0)
{
    nlmsghdr header {};
    header.nlmsg_len = NLMSG_LENGTH(sizeof body);
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    QByteArray bytes(NLMSG_SPACE(sizeof body), '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof body);
    return bytes;
}

QByteArray link(quint16 type, int index, unsigned flags, unsigned change, quint16 messageFlags = 0)
{
    ifinfomsg body {};
    body.ifi_index = index;
    body.ifi_flags = flags;
    body.ifi_change = change;
    return message(type, body, messageFlags);
}

QByteArray address(quint16 type)
{
    ifaddrmsg body {};
    body.ifa_family = 2;
    body.ifa_index = 5;
    return message(type, body);
}

QByteArray done()
{
    return message(NLMSG_DONE, qint32(0), NLM_F_MULTI);
}

constexpr unsigned up = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned carrier = up | IFF_RUNNING | IFF_LOWER_UP;
constexpr unsigned allBits = 0xFFFFFFFF;

const QByteArray created = link(RTM_NEWLINK, 5, IFF_BROADCAST, allBits);
const QByteArray createdUp = link(RTM_NEWLINK, 5, up, allBits);
// An alias, a Wi-Fi scan, a new MTU: the same state again, no changed bits.
const QByteArray sameAgain = link(RTM_NEWLINK, 5, up, 0);

// One word per datagram: "change" or "none".
QString outcomes(const QList<QByteArray> &datagrams)
{
    NetworkChangeFilter filter;
    QStringList words;
    for (const QByteArray &datagram : datagrams)
        words << (filter.take(datagram) ? QStringLiteral("change") : QStringLiteral("none"));
    return words.join(QLatin1Char(' '));
}

} // namespace

class NetworkChangeFilterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void datagrams_data()
    {
        QTest::addColumn<QList<QByteArray>>("datagrams");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char *name, const QList<QByteArray> &datagrams, const char *expected) {
            QTest::newRow(name) << datagrams << QString::fromLatin1(expected);
        };
        row("address added", { address(RTM_NEWADDR) }, "change");
        row("address removed", { address(RTM_DELADDR) }, "change");
        row("link added, then removed", { created, link(RTM_DELLINK, 5, IFF_BROADCAST, allBits) },
            "change change");
        row("alias or scan on a known link", { createdUp, sameAgain, sameAgain }, "change none none");
        row("taken up and down",
            { created, link(RTM_NEWLINK, 5, up, IFF_UP), link(RTM_NEWLINK, 5, 0, IFF_UP) },
            "change change change");
        row("carrier gained and lost, no changed bits",
            { createdUp, link(RTM_NEWLINK, 5, carrier, 0), link(RTM_NEWLINK, 5, up | IFF_RUNNING, 0),
                link(RTM_NEWLINK, 5, up, 0) },
            "change change change change");
        row("other flags changed", { createdUp, link(RTM_NEWLINK, 5, up | IFF_PROMISC, IFF_PROMISC) },
            "change none");
        row("links kept apart", { createdUp, link(RTM_NEWLINK, 6, carrier, allBits), sameAgain },
            "change change none");
        row("first message of a link never seen", { sameAgain, sameAgain }, "change none");
        row("removed link forgotten", { createdUp, link(RTM_DELLINK, 5, up, allBits), sameAgain },
            "change change change");

        // The reply to the link dump: states learned, not changes.
        const QByteArray listed = link(RTM_NEWLINK, 5, up, 0, NLM_F_MULTI)
            + link(RTM_NEWLINK, 6, carrier, 0, NLM_F_MULTI) + done();
        row("listed links", { listed, sameAgain, link(RTM_NEWLINK, 6, up, 0) }, "none none change");
        row("listed in another state than known",
            { createdUp, link(RTM_NEWLINK, 5, carrier, 0, NLM_F_MULTI) }, "change change");

        row("one change among several messages", { createdUp, sameAgain + address(RTM_NEWADDR) + sameAgain },
            "change change");
        row("other types", { done() + message(NLMSG_ERROR, nlmsgerr {}) + message(RTM_NEWROUTE, rtmsg {}) },
            "none");
        row("empty", { QByteArray() }, "none");
        QByteArray unpadded = message(NLMSG_NOOP, char(0));
        unpadded.chop(3);
        row("last message unpadded", { unpadded }, "none");

        // Unreadable bytes may have been a change.
        row("header cut", { createdUp, sameAgain.first(10) }, "change change");
        row("message cut", { createdUp, sameAgain + sameAgain.chopped(4) }, "change change");
        QByteArray tooShort = sameAgain;
        tooShort[0] = char(NLMSG_HDRLEN - 1);
        row("length below its header", { createdUp, tooShort }, "change change");
        QByteArray tooLong = sameAgain;
        tooLong[0] = char(sameAgain.size() + 4);
        row("length beyond the datagram", { createdUp, tooLong + QByteArray(3, '\0') }, "change change");
        row("link message without its body", { createdUp, message(RTM_NEWLINK, qint32(5)) }, "change change");
    }

    void datagrams()
    {
        QFETCH(QList<QByteArray>, datagrams);
        QFETCH(QString, expected);
        QCOMPARE(outcomes(datagrams), expected);
    }
};

ONDREL_TEST(NetworkChangeFilterTest)
#include "tst_NetworkChangeFilter.moc"
