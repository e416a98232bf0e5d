// SPDX-License-Identifier: MIT
#include "presence/probes/IcmpPacket.h"

#include <cstdio>

namespace ondrel::icmp {

namespace {

constexpr qsizetype kMinimumIPv4Header = 20; // five 32-bit words (RFC 791)
constexpr qsizetype kMinimumIPv4Packet = kMinimumIPv4Header + kHeaderSize;
constexpr quint8 kProtocolIcmp = 1;

// Reads two bytes in network order, so 0x12 0x34 gives 0x1234. The caller keeps offset + 1 inside
// the view.
quint16 readBigEndian16(QByteArrayView bytes, qsizetype offset)
{
    return quint16((quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]));
}

void writeBigEndian16(QByteArray &bytes, qsizetype offset, quint16 value)
{
    bytes[offset] = char(value >> 8);
    bytes[offset + 1] = char(value & 0xff);
}

// Type is at byte 0 and code at byte 1 (which must be 0), the identifier at 4 and the sequence
// number at 6. At least kHeaderSize bytes are needed, and every caller checks that first.
bool echoMatches(QByteArrayView message, quint8 type, quint16 identifier, SequenceWindow window)
{
    return quint8(message[0]) == type && quint8(message[1]) == 0 && readBigEndian16(message, 4) == identifier
        && window.accepts(readBigEndian16(message, 6));
}

} // namespace

quint16 internetChecksum(QByteArrayView bytes)
{
    quint32 sum = 0;
    qsizetype index = 0;
    // Sums 16-bit big-endian words into 32 bits, so the carries are kept for folding.
    for (; index + 1 < bytes.size(); index += 2)
        sum += readBigEndian16(bytes, index);
    if (index < bytes.size())
        sum += quint32(quint8(bytes[index])) << 8; // odd last byte, padded with zero
    // Folds the carries back twice, because the first fold can carry again. For example, 0x2ffff
    // becomes 0x10001, then 0x10002, and the complement of the low 16 bits (0x0002) is 0xfffd.
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return quint16(~sum & 0xffff);
}

QByteArray defaultPayload(quint16 sequenceNumber)
{
    // One extra byte holds the terminating NUL that snprintf writes, and it is not copied into the
    // payload. Sequence 105 gives 99 - 5 = 94, right-aligned in 28 characters ahead of the
    // 28-character text.
    char text[kDefaultPayloadSize + 1];
    const int written = std::snprintf(
        text, sizeof text, "%28d bottles of beer on the wall", 99 - int(sequenceNumber % 100));
    Q_ASSERT_X(written == kDefaultPayloadSize, "SimplePing", "the default payload must be 56 bytes");
    return QByteArray(text, kDefaultPayloadSize);
}

QByteArray echoRequest(
    quint8 type, quint16 identifier, quint16 sequenceNumber, QByteArrayView payload, bool requiresChecksum)
{
    // Starts all zero, so the code byte is 0 and the checksum field is 0 while the checksum is
    // computed over the whole packet, payload included.
    QByteArray packet(kHeaderSize, '\0');
    packet[0] = char(type);
    writeBigEndian16(packet, 4, identifier);
    writeBigEndian16(packet, 6, sequenceNumber);
    packet.append(payload);
    if (requiresChecksum)
        writeBigEndian16(packet, 2, internetChecksum(packet));
    return packet;
}

std::optional<qsizetype> icmpHeaderOffsetInIPv4Packet(QByteArrayView packet)
{
    if (packet.size() < kMinimumIPv4Packet)
        return std::nullopt;
    // The top nibble is the IP version and the low nibble the header length in 32-bit words, so
    // 0x45 means IPv4 with 5 * 4 = 20 bytes. Byte 9 is the protocol.
    const quint8 versionAndLength = quint8(packet[0]);
    if ((versionAndLength >> 4) != 4 || quint8(packet[9]) != kProtocolIcmp)
        return std::nullopt;
    const qsizetype headerLength = qsizetype(versionAndLength & 0x0f) * 4;
    // A shorter header length is malformed; taken as it stands, the "ICMP header" would lie
    // inside the IP header, where a sender can shape addresses and fields to pass as a reply.
    if (headerLength < kMinimumIPv4Header || packet.size() < headerLength + kHeaderSize)
        return std::nullopt;
    return headerLength;
}

bool SequenceWindow::accepts(quint16 sequenceNumber) const
{
    // Before the counter wraps, only numbers already sent (those below the next one) are accepted.
    if (!hasWrapped)
        return sequenceNumber < nextSequenceNumber;
    // Distance 0 is the number about to be sent, whose last use was 65536 requests ago.
    const quint16 behind = quint16(nextSequenceNumber - sequenceNumber);
    return behind != 0 && behind < 120;
}

namespace {

/// Where the ICMP message starts (after the IP header when the packet carries one); none
/// when the packet is too short to hold an ICMP header there.
std::optional<qsizetype> icmpMessageOffset(const QByteArray &packet, bool includesIpHeader)
{
    const std::optional<qsizetype> offset
        = includesIpHeader ? icmpHeaderOffsetInIPv4Packet(packet) : std::optional<qsizetype>(0);
    // This also covers the case without an IP header, where the offset is 0 and only the length
    // check applies.
    if (!offset || packet.size() < *offset + kHeaderSize)
        return std::nullopt;
    return offset;
}

} // namespace

std::optional<EchoReply> validateIPv4Reply(
    const QByteArray &packet, bool includesIpHeader, quint16 identifier, SequenceWindow window)
{
    const std::optional<qsizetype> offset = icmpMessageOffset(packet, includesIpHeader);
    if (!offset)
        return std::nullopt;
    // Works on a copy from the ICMP header on, so the checksum field can be zeroed without
    // touching the caller's packet.
    QByteArray message = packet.mid(*offset);
    const quint16 received = readBigEndian16(message, 2);
    // The checksum is computed with its own field set to zero and compared with the stored value.
    // The field is then restored, so the returned message carries it as received.
    writeBigEndian16(message, 2, 0);
    if (internetChecksum(message) != received)
        return std::nullopt;
    writeBigEndian16(message, 2, received);
    if (!echoMatches(message, kEchoReplyV4, identifier, window))
        return std::nullopt;
    // The sequence number is returned so the caller can tell which request this reply answers.
    return EchoReply { readBigEndian16(message, 6), message };
}

std::optional<EchoReply> validateIPv6Reply(
    const QByteArray &packet, quint16 identifier, SequenceWindow window)
{
    // The length check comes first because echoMatches reads up to byte 7. No checksum is computed
    // here.
    if (packet.size() < kHeaderSize || !echoMatches(packet, kEchoReplyV6, identifier, window))
        return std::nullopt;
    return EchoReply { readBigEndian16(packet, 6), packet };
}

std::optional<quint16> echoReplyIdentifier(const QByteArray &packet, bool isIPv6, bool includesIpHeader)
{
    const std::optional<qsizetype> offset = icmpMessageOffset(packet, includesIpHeader);
    if (!offset)
        return std::nullopt;
    // Only the type is checked here; the code, checksum and sequence number are not, and the
    // identifier is read at offset 4 of the ICMP header.
    if (quint8(packet[*offset]) != (isIPv6 ? kEchoReplyV6 : kEchoReplyV4))
        return std::nullopt;
    return readBigEndian16(packet, *offset + 4);
}

} // namespace ondrel::icmp
