// SPDX-License-Identifier: MIT
#include <QTest>

#include <cstring>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "os/net/NetworkChangeFilter.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

// Builds one route attribute: rta_len covers header and value without padding, while the buffer is
// RTA_SPACE long, so zeros pad it to 4-byte alignment; for the value "v0\0" rta_len is 7 and the
// buffer 8 bytes.
QByteArray attribute(quint16 type, const QByteArray &value)
{
    rtattr header {};
    header.rta_len = RTA_LENGTH(value.size());
    header.rta_type = type;
    QByteArray bytes(RTA_SPACE(value.size()), '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + RTA_LENGTH(0), value.constData(), value.size());
    return bytes;
}

// Wraps any plain struct as a netlink message body, with optional attributes after it and a
// sequence number for matching replies to requests.
template<typename Body>
QByteArray message(quint16 type, const Body &body, quint16 flags = 0, const QByteArray &attributes = {},
    quint32 sequence = 0)
{
    QByteArray payload(reinterpret_cast<const char *>(&body), sizeof body);
    // The body is padded to NLMSG_ALIGN only when attributes follow, so the first attribute starts
    // aligned; a lone body is padded by NLMSG_SPACE below.
    if (!attributes.isEmpty())
        payload = payload.leftJustified(NLMSG_ALIGN(payload.size()), '\0') + attributes;
    nlmsghdr header {};
    // nlmsg_len excludes the trailing padding that the NLMSG_SPACE buffer includes: a 1-byte body
    // gives nlmsg_len 17 in a 20-byte buffer.
    header.nlmsg_len = NLMSG_LENGTH(payload.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    QByteArray bytes(NLMSG_SPACE(payload.size()), '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, payload.constData(), payload.size());
    return bytes;
}

// up lacks IFF_RUNNING and IFF_LOWER_UP; carrier adds both, so rows can gain or lose carrier while
// staying up.
constexpr unsigned up = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned carrier = up | IFF_RUNNING | IFF_LOWER_UP;
// Put in ifi_change for links the tests create or remove.
constexpr unsigned allBits = 0xFFFFFFFF;

/// A link message as the kernel writes it: its name and hardware address among the attributes.
struct Link
{
    // The defaults describe link 5, named v0, up without carrier and with no changed bits.
    quint16 type = RTM_NEWLINK;
    int index = 5;
    unsigned flags = up;
    unsigned change = 0;
    quint16 messageFlags = 0;
    QByteArray name = QByteArrayLiteral("v0");
    QByteArray hardwareAddress = QByteArray::fromHex("020000000005");
};

QByteArray link(const Link &link)
{
    ifinfomsg body {};
    body.ifi_index = link.index;
    body.ifi_flags = link.flags;
    body.ifi_change = link.change;
    // The MTU comes first, so the filter must step over attributes it does not read before the
    // name and hardware address.
    QByteArray attributes = attribute(IFLA_MTU, QByteArray(4, '\x05'));
    // A null QByteArray, as {} gives, leaves the attribute out; the name carries its terminating
    // zero, as IFLA_IFNAME does.
    if (!link.name.isNull())
        attributes += attribute(IFLA_IFNAME, link.name + '\0');
    if (!link.hardwareAddress.isNull())
        attributes += attribute(IFLA_ADDRESS, link.hardwareAddress);
    return message(link.type, body, link.messageFlags, attributes);
}

/// An address message: IPv4 ones carry the address twice (local and peer), IPv6 ones once.
struct Address
{
    quint16 type = RTM_NEWADDR;
    int index = 5;
    QByteArray address = QByteArray::fromHex("0a000005");
    quint8 prefix = 24;
    quint16 messageFlags = 0;
    quint32 validLifetime = 600;
    quint32 flags = 0;
};

QByteArray address(const Address &address)
{
    ifaddrmsg body {};
    // A 4-byte address makes an IPv4 message; anything else is treated as IPv6.
    body.ifa_family = address.address.size() == 4 ? AF_INET : AF_INET6;
    body.ifa_prefixlen = address.prefix;
    body.ifa_index = address.index;
    // ifa_flags holds only 8 bits, so a flag such as IFA_F_MANAGETEMPADDR appears only in the
    // IFA_FLAGS attribute added below.
    body.ifa_flags = quint8(address.flags);
    ifa_cacheinfo lifetimes {};
    lifetimes.ifa_valid = address.validLifetime;
    lifetimes.ifa_prefered = address.validLifetime / 2;
    QByteArray attributes = attribute(IFA_ADDRESS, address.address);
    if (body.ifa_family == AF_INET)
        attributes += attribute(IFA_LOCAL, address.address);
    attributes
        += attribute(IFA_CACHEINFO, QByteArray(reinterpret_cast<const char *>(&lifetimes), sizeof lifetimes));
    attributes += attribute(IFA_FLAGS, QByteArray(reinterpret_cast<const char *>(&address.flags), 4));
    return message(address.type, body, address.messageFlags, attributes);
}

// NLMSG_DONE with NLM_F_MULTI ends a dump reply; its sequence number tells which request was
// answered.
QByteArray done(quint32 sequence = 1)
{
    return message(NLMSG_DONE, qint32(0), NLM_F_MULTI, {}, sequence);
}

// created is a link that is not up, createdUp one that is; both mark every bit as changed.
const QByteArray created = link({ .flags = IFF_BROADCAST, .change = allBits });
const QByteArray createdUp = link({ .change = allBits });
// An alias, a Wi-Fi scan, a new MTU: the same state again, no changed bits.
const QByteArray sameAgain = link({});

const QByteArray v6Address = QByteArray::fromHex("20010db8000000000000000000000005");
// What a router advertisement leaves: the address it made, its lifetimes renewed.
const QByteArray advertised = address(
    { .address = v6Address, .prefix = 64, .validLifetime = 2592000, .flags = IFA_F_MANAGETEMPADDR });

// One word per datagram: "change" or "none".
QString outcomes(const QList<QByteArray> &datagrams)
{
    // A fresh filter for each call, so rows never share learned state.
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
        // Each row's datagrams go in order to one filter, and expected holds one word per
        // datagram.
        QTest::addColumn<QList<QByteArray>>("datagrams");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char *name, const QList<QByteArray> &datagrams, const char *expected) {
            QTest::newRow(name) << datagrams << QString::fromLatin1(expected);
        };
        row("link added, then removed", { created, link({ .type = RTM_DELLINK, .change = allBits }) },
            "change change");
        // sameAgain has no changed bits and repeats createdUp's flags, name and hardware address,
        // so it reports nothing.
        row("alias or scan on a known link", { createdUp, sameAgain, sameAgain }, "change none none");
        row("taken up and down",
            { created, link({ .change = IFF_UP }), link({ .flags = 0, .change = IFF_UP }) },
            "change change change");
        // Carrier comes and goes with ifi_change zero, so the filter must compare flags with the
        // known state; the last sameAgain returns to up without carrier and counts.
        row("carrier gained and lost, no changed bits",
            { createdUp, link({ .flags = carrier }), link({ .flags = up | IFF_RUNNING }), sameAgain },
            "change change change change");
        // A change confined to IFF_PROMISC is not reported.
        row("other flags changed", { createdUp, link({ .flags = up | IFF_PROMISC, .change = IFF_PROMISC }) },
            "change none");
        // Link 6's state leaves what is known of link 5 untouched, so sameAgain still reports
        // nothing.
        row("links kept apart",
            { createdUp, link({ .index = 6, .flags = carrier, .change = allBits, .name = "v1" }), sameAgain },
            "change change none");
        // A link not known before counts on its first message, even with no changed bits.
        row("first message of a link never seen", { sameAgain, sameAgain }, "change none");
        // After RTM_DELLINK link 5 is unknown, so the same message counts again.
        row("removed link forgotten", { createdUp, link({ .type = RTM_DELLINK }), sameAgain },
            "change change change");
        row("renamed", { createdUp, link({ .name = "lan0" }), link({ .name = "lan0" }) },
            "change change none");
        const QByteArray otherMac = QByteArray::fromHex("020000000099");
        row("new hardware address",
            { createdUp, link({ .hardwareAddress = otherMac }), link({ .hardwareAddress = otherMac }) },
            "change change none");
        // Leaving the attributes out neither counts nor erases the known name: the next sameAgain,
        // named v0, reports nothing.
        row("name and hardware address left out",
            { createdUp, link({ .name = {}, .hardwareAddress = {} }), sameAgain }, "change none none");

        // The replies to the dumps: what is there learned, not changes.
        const QByteArray listed = link({ .messageFlags = NLM_F_MULTI })
            + link({ .index = 6, .flags = carrier, .messageFlags = NLM_F_MULTI, .name = "v1" }) + done();
        // Link 6 was listed with carrier, so the same link seen up without carrier counts.
        row("listed links", { listed, sameAgain, link({ .index = 6, .name = "v1" }) }, "none none change");
        // A listed message that differs from what was already known still counts.
        row("listed in another state than known",
            { createdUp, link({ .flags = carrier, .messageFlags = NLM_F_MULTI }) }, "change change");
        row("listed under another name than known",
            { createdUp, link({ .messageFlags = NLM_F_MULTI, .name = "lan0" }) }, "change change");

        row("address added, then removed", { address({}), address({ .type = RTM_DELADDR }) },
            "change change");
        // Lifetimes alone do not count.
        row("address renewed",
            { address({}), address({ .validLifetime = 300 }), address({ .validLifetime = 200 }) },
            "change none none");
        // Neither the renewed lifetimes nor the move from IFA_F_TENTATIVE to IFA_F_MANAGETEMPADDR
        // counts.
        row("router advertisements renew the address they made",
            { address({ .address = v6Address, .prefix = 64, .flags = IFA_F_TENTATIVE }), advertised,
                advertised, advertised },
            "change none none none");
        // An address learned from a dump is known, so its renewal reports nothing.
        row("listed address renewed",
            { address({ .messageFlags = NLM_F_MULTI }) + done(2), address({ .validLifetime = 300 }) },
            "none none");
        // An address is told apart by its prefix length and link index as well as its bytes.
        row("same address, other prefix", { address({}), address({ .prefix = 16 }) }, "change change");
        row("same address on another link", { address({}), address({ .index = 6 }) }, "change change");
        row("address removed and added again", { address({}), address({ .type = RTM_DELADDR }), address({}) },
            "change change change");
        // Removing an address never seen still counts.
        row("removal of an address never seen", { address({ .type = RTM_DELADDR }) }, "change");
        // Removing link 5 drops its addresses, so the same address comes back as a change.
        row("addresses go with their link", { address({}), link({ .type = RTM_DELLINK }), address({}) },
            "change change change");

        // A datagram counts if any of its messages does: in the second, sameAgain and the known
        // address are quiet, but the address on link 6 is new.
        row("one change among several messages",
            { createdUp + address({}), sameAgain + address({ .index = 6 }) + address({}) }, "change change");
        // Done, error and route messages never count.
        row("other types", { done() + message(NLMSG_ERROR, nlmsgerr {}) + message(RTM_NEWROUTE, rtmsg {}) },
            "none");
        row("empty", { QByteArray() }, "none");
        // A NOOP with a 1-byte body has nlmsg_len 17 in a 20-byte buffer; chopping 3 bytes leaves
        // exactly 17, so a missing trailing pad must be accepted.
        QByteArray unpadded = message(NLMSG_NOOP, char(0));
        unpadded.chop(3);
        row("last message unpadded", { unpadded }, "none");

        // Unreadable bytes may have been a change.
        row("header cut", { createdUp, sameAgain.first(10) }, "change change");
        row("message cut", { createdUp, sameAgain + sameAgain.chopped(4) }, "change change");
        QByteArray tooShort = sameAgain;
        // Byte 0 is the low byte of nlmsg_len on a little-endian host; 15 is below the header's
        // own size.
        tooShort[0] = char(NLMSG_HDRLEN - 1);
        row("length below its header", { createdUp, tooShort }, "change change");
        QByteArray tooLong = sameAgain;
        // sameAgain is 60 bytes, so the length claims 64 while the datagram holds 63.
        tooLong[0] = char(sameAgain.size() + 4);
        row("length beyond the datagram", { createdUp, tooLong + QByteArray(3, '\0') }, "change change");
        // A 4-byte body is shorter than ifinfomsg.
        row("link message without its body", { createdUp, message(RTM_NEWLINK, qint32(5)) }, "change change");
        ifinfomsg knownLink {};
        knownLink.ifi_index = 5;
        knownLink.ifi_flags = up;
        // attribute(0, "x") is 8 bytes; keeping 3 cuts it inside its 4-byte header.
        const QByteArray cutAttribute = attribute(IFLA_IFNAME, "v0") + attribute(0, "x").first(3);
        // After the unreadable message the filter no longer trusts what it knew of link 5, so the
        // following sameAgain counts as well.
        row("link attribute cut, then judged afresh",
            { createdUp, message(RTM_NEWLINK, knownLink, 0, cutAttribute), sameAgain },
            "change change change");
        ifaddrmsg knownAddress {};
        knownAddress.ifa_family = AF_INET;
        knownAddress.ifa_prefixlen = 24;
        knownAddress.ifa_index = 5;
        // The local attribute is whole, while IFA_ADDRESS is cut to 3 bytes.
        const QByteArray local = attribute(IFA_LOCAL, QByteArray::fromHex("0a000005"));
        row("address attribute cut",
            { address({}),
                message(RTM_NEWADDR, knownAddress, 0, local + attribute(IFA_ADDRESS, "x").first(3)) },
            "change change");
        // A message carrying only a label gives no address to compare, so it counts.
        row("address message without an address",
            { address({}), message(RTM_NEWADDR, knownAddress, 0, attribute(IFA_LABEL, "v0")) },
            "change change");
        // A 4-byte body is shorter than ifaddrmsg.
        row("address message without its body", { address({}), message(RTM_NEWADDR, qint32(5)) },
            "change change");
    }

    void datagrams()
    {
        QFETCH(QList<QByteArray>, datagrams);
        QFETCH(QString, expected);
        QCOMPARE(outcomes(datagrams), expected);
    }

    // forget drops everything learned: afterwards a renewal and sameAgain both count, and a fresh
    // dump is learned silently, so the same state then reports nothing.
    void forgettingLearnsAnew()
    {
        NetworkChangeFilter filter;
        QVERIFY(filter.take(createdUp + address({})));
        filter.forget();
        QVERIFY(filter.take(address({ .validLifetime = 300 })));
        QVERIFY(filter.take(sameAgain));
        filter.forget();
        QVERIFY(
            !filter.take(link({ .messageFlags = NLM_F_MULTI }) + address({ .messageFlags = NLM_F_MULTI })));
        QVERIFY(!filter.take(sameAgain + address({ .validLifetime = 300 })));
    }

    // lastAnsweredRequest starts at 0 and follows the sequence of dump ends and error replies; an
    // ordinary change message with sequence 3 leaves it at 2.
    void answeredRequests()
    {
        NetworkChangeFilter filter;
        QCOMPARE(filter.lastAnsweredRequest(), 0u);
        filter.take(link({ .messageFlags = NLM_F_MULTI }) + done(1));
        QCOMPARE(filter.lastAnsweredRequest(), 1u);
        filter.take(message(NLMSG_ERROR, nlmsgerr {}, 0, {}, 2));
        QCOMPARE(filter.lastAnsweredRequest(), 2u);
        filter.take(message(RTM_NEWADDR, ifaddrmsg {}, 0, {}, 3)); // a change made by the request of another
        QCOMPARE(filter.lastAnsweredRequest(), 2u);
    }
};

ONDREL_TEST(NetworkChangeFilterTest)
#include "tst_NetworkChangeFilter.moc"
