// SPDX-License-Identifier: MIT
#include <QTest>

#include "presence/probes/IcmpPacket.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace ondrel::icmp;

namespace {

// The identifier every built reply carries and every validation below expects, so a reply built
// with any other identifier must be rejected.
constexpr quint16 kIdentifier = 0x1234;

// Builds the message with the request builder, so only the type tells a reply from a request; with
// checksum false the checksum field stays zero, as the IPv6 request in requests() shows.
QByteArray reply(quint8 type, quint16 identifier, quint16 sequenceNumber, bool checksum = true)
{
    QByteArray packet
        = echoRequest(type, identifier, sequenceNumber, defaultPayload(sequenceNumber), checksum);
    return packet;
}

// Prefixes a minimal IPv4 header in which only the version and length byte, the TTL and the
// protocol are set and every other byte is zero; headerWords counts 32-bit words, so 5 gives 20
// bytes and 6 gives 24.
QByteArray withIPv4Header(const QByteArray &message, quint8 protocol = 1, int headerWords = 5)
{
    QByteArray header(headerWords * 4, '\0');
    // The high nibble 4 is the IP version and the low nibble the header length in words, so 5
    // words give 0x45.
    header[0] = char(0x40 | headerWords);
    header[8] = char(64);
    // Protocol 1 is ICMP in the IP protocol numbering; the "not ICMP" row passes 17 instead.
    header[9] = char(protocol);
    return header + message;
}

} // namespace

class IcmpPacketTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");
        // RFC 1071 section 3 example: the sum of these words folds to 0xddf2.
        QTest::newRow("rfc 1071") << QByteArray::fromHex("0001f203f4f5f6f7") << 0x220d;
        // The single byte 0x01 is padded to the word 0x0100, whose ones' complement is 0xfeff.
        QTest::newRow("odd length pads with zero") << QByteArray::fromHex("01") << 0xfeff;
        // An empty input sums to zero, and the complement of zero is 0xffff.
        QTest::newRow("empty") << QByteArray() << 0xffff;
        // 0xffff + 0xffff + 0x0001 = 0x1ffff; folding the carry gives 0xffff + 1 = 0x10000, which
        // must fold a second time to 0x0001, complemented to 0xfffe.
        QTest::newRow("carry folds twice") << QByteArray::fromHex("ffffffff0001") << 0xfffe;
    }
    void checksum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        // internetChecksum returns the complemented sum, so each expected value is the complement
        // of the folded sum, e.g. 0xddf2 becomes 0x220d.
        QCOMPARE(int(internetChecksum(bytes)), expected);
    }

    void defaultPayloads_data()
    {
        QTest::addColumn<int>("sequenceNumber");
        QTest::addColumn<QByteArray>("number");
        // The number counts down from 99 as the sequence number modulo 100 rises: 123 leaves 23
        // and 99 - 23 = 76; 65535 leaves 35, giving 64.
        QTest::newRow("first") << 0 << QByteArray("99");
        QTest::newRow("123") << 123 << QByteArray("76");
        QTest::newRow("99") << 99 << QByteArray("0");
        QTest::newRow("101st request") << 100 << QByteArray("99");
        QTest::newRow("last") << 65535 << QByteArray("64");
    }
    void defaultPayloads()
    {
        QFETCH(int, sequenceNumber);
        QFETCH(QByteArray, number);
        const QByteArray payload = defaultPayload(quint16(sequenceNumber));
        // The number is right-aligned in 28 characters and the fixed text is 28 characters long,
        // so every default payload is 56 bytes.
        QCOMPARE(payload.size(), kDefaultPayloadSize);
        QCOMPARE(payload, QByteArray(28 - number.size(), ' ') + number + " bottles of beer on the wall");
    }

    void requests()
    {
        const QByteArray v4 = echoRequest(kEchoRequestV4, kIdentifier, 0x0102, defaultPayload(0x0102), true);
        // 8 bytes of ICMP header plus the 56-byte default payload.
        QCOMPARE(v4.size(), 64);
        QCOMPARE(v4.left(2), QByteArray::fromHex("0800"));
        // Identifier and sequence number follow the type, code and checksum, both big-endian:
        // 0x1234, then 0x0102.
        QCOMPARE(v4.mid(4, 4), QByteArray::fromHex("12340102"));
        // Summing a message together with its own stored checksum gives 0xffff, whose complement
        // is the 0 compared here.
        QCOMPARE(int(internetChecksum(v4)), 0); // a valid checksum sums to zero
        QCOMPARE(v4.mid(8), defaultPayload(0x0102));

        const QByteArray v6 = echoRequest(kEchoRequestV6, kIdentifier, 7, QByteArray("abc"), false);
        // Without a checksum the field stays 0000; 0x80 is the ICMPv6 echo request type.
        QCOMPARE(v6, QByteArray::fromHex("8000000012340007") + "abc");
    }

    void sequenceWindow_data()
    {
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<int>("sequenceNumber");
        QTest::addColumn<bool>("accepted");
        // Before a wrap a number is accepted only if it is below next, so next = 0 accepts nothing
        // and next = 1 accepts only 0.
        QTest::newRow("sent") << 1 << false << 0 << true;
        QTest::newRow("not yet sent") << 1 << false << 1 << false;
        QTest::newRow("nothing sent") << 0 << false << 0 << false;
        // Without a wrap, age alone never rejects: 0 is still accepted when next is 5000.
        QTest::newRow("old before wrap") << 5000 << false << 0 << true;
        // After a wrap only numbers close behind next pass: quint16(10 - 119) = 65427 is inside,
        // one step further is outside, and next itself is not yet sent.
        QTest::newRow("wrapped, 119 behind") << 10 << true << int(quint16(10 - 119)) << true;
        QTest::newRow("wrapped, 120 behind") << 10 << true << int(quint16(10 - 120)) << false;
        QTest::newRow("wrapped, not yet sent") << 10 << true << 10 << false;
    }
    void sequenceWindow()
    {
        QFETCH(int, next);
        QFETCH(bool, wrapped);
        QFETCH(int, sequenceNumber);
        QFETCH(bool, accepted);
        QCOMPARE((SequenceWindow { quint16(next), wrapped }.accepts(quint16(sequenceNumber))), accepted);
    }

    void ipv4Replies_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("includesIpHeader");
        QTest::addColumn<bool>("valid");

        // Sequence number 0 is the only one the window { 1, false } used by ipv4Replies() accepts.
        const QByteArray good = reply(kEchoReplyV4, kIdentifier, 0);
        QByteArray damaged = good;
        // Byte 10 lies past the 8-byte header, so flipping its low bit damages the payload and the
        // stored checksum no longer matches.
        damaged[10] = char(damaged[10] ^ 0x01);
        // Turns the good reply into type 3 and then recomputes its checksum, so this row is
        // rejected for its type and not for its checksum.
        QByteArray unreachable = good;
        unreachable[0] = char(3);
        unreachable[2] = unreachable[3] = 0;
        {
            // The sum is taken while bytes 2 and 3 are zero, then stored big-endian in them.
            const quint16 sum = internetChecksum(unreachable);
            unreachable[2] = char(sum >> 8);
            unreachable[3] = char(sum & 0xff);
        }

        QTest::newRow("bare reply") << good << false << true;
        QTest::newRow("reply behind IP header") << withIPv4Header(good) << true << true;
        // Six header words put the ICMP message at byte 24, so the validator must read the header
        // length from the first byte instead of assuming 20.
        QTest::newRow("reply behind IP options") << withIPv4Header(good, 1, 6) << true << true;
        QTest::newRow("damaged checksum") << damaged << false << false;
        QTest::newRow("damaged checksum behind header") << withIPv4Header(damaged) << true << false;
        QTest::newRow("other identifier") << reply(kEchoReplyV4, 0x4321, 0) << false << false;
        QTest::newRow("destination unreachable") << withIPv4Header(unreachable) << true << false;
        QTest::newRow("echo request") << reply(kEchoRequestV4, kIdentifier, 0) << false << false;
        QTest::newRow("not yet sent") << reply(kEchoReplyV4, kIdentifier, 1) << false << false;
        // 27 bytes keep the 20-byte IP header but only 7 bytes of ICMP, one short of the 8-byte
        // ICMP header.
        QTest::newRow("truncated IP header") << withIPv4Header(good).left(27) << true << false;
        // A length of 3 words claims a 12-byte header, below the 20-byte minimum.
        QTest::newRow("IP header length below five words") << withIPv4Header(good, 1, 3) << true << false;
        // The header claims 15 words, 60 bytes, but the packet is cut to 64 bytes, so only 4 bytes
        // remain for the ICMP message.
        QTest::newRow("header longer than packet")
            << withIPv4Header(good.left(8), 1, 15).left(64) << true << false;
        QTest::newRow("not ICMP") << withIPv4Header(good, 17) << true << false;
        // Seven bytes cannot hold the 8-byte ICMP header.
        QTest::newRow("bare but short") << good.left(7) << false << false;
    }
    void ipv4Replies()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, includesIpHeader);
        QFETCH(bool, valid);
        const auto result
            = validateIPv4Reply(packet, includesIpHeader, kIdentifier, SequenceWindow { 1, false });
        QCOMPARE(result.has_value(), valid);
        if (valid) {
            QCOMPARE(result->sequenceNumber, quint16(0));
            // Every valid row yields the bare ICMP message, whether it arrived bare or behind a
            // header of 20 or 24 bytes.
            QCOMPARE(result->packet, reply(kEchoReplyV4, kIdentifier, 0)); // header removed
        }
    }

    void ipv6Replies_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("valid");
        // Built without a checksum, the reply is still accepted, so a zero checksum field does not
        // make validateIPv6Reply reject it.
        QTest::newRow("reply") << reply(kEchoReplyV6, kIdentifier, 0, false) << true;
        QTest::newRow("other identifier") << reply(kEchoReplyV6, 1, 0, false) << false;
        // Type 1 with code 4 is an ICMPv6 error message, not an echo reply.
        QTest::newRow("destination unreachable") << QByteArray::fromHex("0104000000000000") << false;
        // An IPv4 reply type inside an ICMPv6 message is refused.
        QTest::newRow("IPv4 reply type") << reply(kEchoReplyV4, kIdentifier, 0, false) << false;
        QTest::newRow("not yet sent") << reply(kEchoReplyV6, kIdentifier, 1, false) << false;
        QTest::newRow("short") << reply(kEchoReplyV6, kIdentifier, 0, false).left(7) << false;
    }
    void ipv6Replies()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, valid);
        const auto result = validateIPv6Reply(packet, kIdentifier, SequenceWindow { 1, false });
        QCOMPARE(result.has_value(), valid);
        if (valid)
            QCOMPARE(result->packet, packet);
    }

    void replyIdentifiers()
    {
        // As these calls use it, the second argument is true for ICMPv6 messages and the third
        // true when an IPv4 header precedes the message; the identifier comes from the bytes after
        // any header.
        QCOMPARE(echoReplyIdentifier(withIPv4Header(reply(kEchoReplyV4, 0x0a0b, 0)), false, true),
            quint16(0x0a0b));
        QCOMPARE(echoReplyIdentifier(reply(kEchoReplyV6, 0x0a0b, 0, false), true, false), quint16(0x0a0b));
        // An echo request yields no identifier even though its layout matches a reply's.
        QCOMPARE(echoReplyIdentifier(reply(kEchoRequestV6, 0x0a0b, 0, false), true, false), std::nullopt);
        // Four bytes are too short to reach the identifier.
        QCOMPARE(echoReplyIdentifier(QByteArray(4, '\0'), false, false), std::nullopt);
        // A header length of 3 words is refused here just as validateIPv4Reply refuses it.
        QCOMPARE(echoReplyIdentifier(withIPv4Header(reply(kEchoReplyV4, 0x0a0b, 0), 1, 3), false, true),
            std::nullopt);
    }
};

ONDREL_TEST(IcmpPacketTest)
#include "tst_IcmpPacket.moc"
