// SPDX-License-Identifier: MIT
// Received ICMP packets, against the checks written out from the protocols (RFC 791 for the
// IPv4 header, RFC 792 and 4443 for echo replies): the same packets must pass, with the
// same sequence number and the same bytes handed on.
#include <QByteArray>

#include <optional>

#include "presence/probes/IcmpPacket.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;
using namespace ondrel::icmp;

namespace {

/// How one run reads its input: a flags byte, the identifier, the next sequence number, then
/// the packet.
struct Setup
{
    // Bit 0 of the flags byte: the packet begins with an IPv4 header, which matters only for the
    // IPv4 checks.
    bool includesIpHeader = false;
    // Bit 1: selects the wrapped rule of referenceWindow for the sequence numbers.
    bool hasWrapped = false;
    bool repairChecksum = false; // lets the fuzzer past the checksum to the fields behind it
    // Bytes 1 to 2 and 3 to 4 of the input, big-endian.
    quint16 identifier = 0;
    quint16 nextSequenceNumber = 0;
    QByteArray packet;
};

// One flags byte and two 16-bit values; shorter inputs are dropped before setupOf, so its reads at
// indices 0 to 4 stay in range.
constexpr qsizetype kSetupSize = 5;

quint16 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    // Example: bytes 0x12 0x34 give 0x1234. The caller must ensure `at + 1` is inside the array.
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

Setup setupOf(const QByteArray &input)
{
    Setup setup;
    const quint8 flags = quint8(input[0]);
    setup.includesIpHeader = flags & 1;
    setup.hasWrapped = flags & 2;
    setup.repairChecksum = flags & 4;
    setup.identifier = bigEndian16(input, 1);
    setup.nextSequenceNumber = bigEndian16(input, 3);
    // The packet may be empty when the input is exactly five bytes long.
    setup.packet = input.sliced(kSetupSize);
    return setup;
}

// RFC 791: version 4, a header of at least five 32-bit words, protocol 1 (ICMP), and room
// for the ICMP header behind it.
std::optional<qsizetype> referenceOffset(const QByteArray &packet)
{
    if (packet.size() < 20)
        return std::nullopt;
    const int version = quint8(packet[0]) >> 4;
    // The low nibble is the header length in 32-bit words: a first byte of 0x45 gives version 4
    // and 20 bytes.
    const qsizetype headerLength = (quint8(packet[0]) & 0x0f) * 4;
    // Byte 9 is the protocol field. The extra 8 bytes ensure the ICMP type, code, checksum,
    // identifier and sequence can all be read after the header.
    if (version != 4 || headerLength < 20 || quint8(packet[9]) != 1 || packet.size() < headerLength + 8)
        return std::nullopt;
    return headerLength;
}

std::optional<qsizetype> referenceMessageOffset(const QByteArray &packet, bool includesIpHeader)
{
    if (includesIpHeader)
        return referenceOffset(packet);
    // Without an IP header the ICMP message starts at byte 0 and needs its 8-byte echo header.
    return packet.size() >= 8 ? std::optional<qsizetype>(0) : std::nullopt;
}

bool referenceWindow(quint16 next, bool wrapped, quint16 sequence)
{
    // Before wrapping, only sequence numbers already sent, that is below `next`, are accepted.
    if (!wrapped)
        return sequence < next;
    // After wrapping, the distance behind `next` is taken modulo 65536 and must be 1 to 119.
    // Example: next 5 and sequence 65530 give 11, which is accepted; sequence 5 gives 0, which is
    // refused.
    const int behind = (int(next) - int(sequence) + 65536) % 65536;
    return behind > 0 && behind < 120;
}

// The one's complement of the one's-complement sum of the 16-bit words (RFC 1071).
quint16 referenceChecksum(const QByteArray &message)
{
    quint64 sum = 0;
    for (qsizetype at = 0; at < message.size(); at += 2)
        sum += quint64(quint8(message[at])) << 8 | (at + 1 < message.size() ? quint8(message[at + 1]) : 0);
    // Folds the carries back into the low 16 bits until none remain.
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

bool isEchoReply(const QByteArray &message, quint8 type, const Setup &setup)
{
    // The code byte must be 0, the identifier is at bytes 4 to 5 and the sequence at 6 to 7.
    // Callers ensure the message has 8 bytes.
    return quint8(message[0]) == type && message[1] == 0 && bigEndian16(message, 4) == setup.identifier
        && referenceWindow(setup.nextSequenceNumber, setup.hasWrapped, bigEndian16(message, 6));
}

std::optional<EchoReply> referenceIPv4Reply(const Setup &setup)
{
    const std::optional<qsizetype> offset = referenceMessageOffset(setup.packet, setup.includesIpHeader);
    if (!offset)
        return std::nullopt;
    QByteArray message = setup.packet.sliced(*offset);
    const quint16 received = bigEndian16(message, 2);
    // The checksum is computed with its own field zeroed and then compared with the value
    // received.
    message[2] = message[3] = 0;
    if (referenceChecksum(message) != received)
        return std::nullopt;
    // Slices again to get the bytes as received, including the original checksum, because these
    // bytes are handed on unchanged.
    message = setup.packet.sliced(*offset);
    if (!isEchoReply(message, kEchoReplyV4, setup))
        return std::nullopt;
    // The reply carries the ICMP message without any IPv4 header in front of it.
    return EchoReply { bigEndian16(message, 6), message };
}

std::optional<EchoReply> referenceIPv6Reply(const Setup &setup)
{
    // For ICMPv6 this reference checks no checksum and no IP header, only the echo fields and the
    // window.
    if (setup.packet.size() < 8 || !isEchoReply(setup.packet, kEchoReplyV6, setup))
        return std::nullopt;
    return EchoReply { bigEndian16(setup.packet, 6), setup.packet };
}

std::optional<quint16> referenceIdentifier(const QByteArray &packet, bool isIPv6, bool includesIpHeader)
{
    const std::optional<qsizetype> offset = referenceMessageOffset(packet, includesIpHeader);
    // Only the type is checked here, not the code, the checksum or the sequence window.
    if (!offset || quint8(packet[*offset]) != (isIPv6 ? kEchoReplyV6 : kEchoReplyV4))
        return std::nullopt;
    return bigEndian16(packet, *offset + 4);
}

bool sameReply(const std::optional<EchoReply> &a, const std::optional<EchoReply> &b)
{
    // Two results match when both are empty, or both hold the same sequence number and bytes.
    return a.has_value() == b.has_value()
        && (!a || (a->sequenceNumber == b->sequenceNumber && a->packet == b->packet));
}

void repairChecksum(Setup &setup)
{
    const std::optional<qsizetype> offset = referenceMessageOffset(setup.packet, setup.includesIpHeader);
    if (!offset)
        return;
    // Zeroes the checksum field, sums the message, then stores the sum big-endian, so the IPv4
    // checksum test passes and the fields behind it get exercised.
    setup.packet[*offset + 2] = setup.packet[*offset + 3] = 0;
    const quint16 sum = referenceChecksum(setup.packet.sliced(*offset));
    setup.packet[*offset + 2] = char(sum >> 8);
    setup.packet[*offset + 3] = char(sum & 0xff);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < std::size_t(kSetupSize))
        return 0;
    Setup setup = setupOf(bytesOf(data, size));
    // Repairs the packet before anything else reads it, so the code under test and the reference
    // see the same bytes.
    if (setup.repairChecksum)
        repairChecksum(setup);
    const SequenceWindow window { setup.nextSequenceNumber, setup.hasWrapped };
    const QString packetHex = QString::fromLatin1(setup.packet.toHex());

    check(icmpHeaderOffsetInIPv4Packet(setup.packet) == referenceOffset(setup.packet),
        "the ICMP header was found elsewhere in an IPv4 packet", packetHex);
    check(sameReply(validateIPv4Reply(setup.packet, setup.includesIpHeader, setup.identifier, window),
              referenceIPv4Reply(setup)),
        "an IPv4 echo reply was judged otherwise", packetHex);
    check(sameReply(validateIPv6Reply(setup.packet, setup.identifier, window), referenceIPv6Reply(setup)),
        "an ICMPv6 echo reply was judged otherwise", packetHex);
    for (const bool isIPv6 : { false, true }) {
        // An ICMPv6 packet is never treated as carrying an IP header.
        const bool includesIpHeader = setup.includesIpHeader && !isIPv6;
        check(echoReplyIdentifier(setup.packet, isIPv6, includesIpHeader)
                == referenceIdentifier(setup.packet, isIPv6, includesIpHeader),
            "an echo reply identifier was read otherwise", packetHex);
    }
    return 0;
}
