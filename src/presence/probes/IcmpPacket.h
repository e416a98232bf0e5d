// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

/// Building and checking ICMP echo messages: pure functions over bytes.
namespace ondrel::icmp {

inline constexpr quint8 kEchoReplyV4 = 0;
inline constexpr quint8 kEchoRequestV4 = 8;
inline constexpr quint8 kEchoRequestV6 = 128;
inline constexpr quint8 kEchoReplyV6 = 129;
inline constexpr qsizetype kHeaderSize = 8;
inline constexpr qsizetype kDefaultPayloadSize = 56;

/// The Internet checksum (RFC 1071) of the bytes, as the big-endian value to store.
quint16 internetChecksum(QByteArrayView bytes);

/// The 56-byte default payload: the number 99 - (sequence number mod 100) right-aligned in
/// 28 characters, then the fixed text.
QByteArray defaultPayload(quint16 sequenceNumber);

/// An echo request: header (identifier and sequence number big-endian) and payload; the
/// checksum is computed when asked for (IPv4), else left 0 for the kernel (ICMPv6).
QByteArray echoRequest(
    quint8 type, quint16 identifier, quint16 sequenceNumber, QByteArrayView payload, bool requiresChecksum);

/// Where the ICMP header starts in an IPv4 packet that carries its IP header; none when the
/// packet is too short or not ICMP over IPv4.
std::optional<qsizetype> icmpHeaderOffsetInIPv4Packet(QByteArrayView packet);

/// Which reply sequence numbers belong to requests already sent, and are recent enough.
struct SequenceWindow
{
    quint16 nextSequenceNumber = 0;
    bool hasWrapped = false;

    bool accepts(quint16 sequenceNumber) const;
};

/// A reply that belongs to this pinger, starting at its ICMP header.
struct EchoReply
{
    quint16 sequenceNumber = 0;
    QByteArray packet;
};

/// Checks an IPv4 echo reply (checksum, type, code, identifier, sequence number). With
/// `includesIpHeader`, the header is located and removed from the reply.
std::optional<EchoReply> validateIPv4Reply(
    const QByteArray &packet, bool includesIpHeader, quint16 identifier, SequenceWindow window);

/// Checks an ICMPv6 echo reply (type, code, identifier, sequence number; the kernel has
/// already verified the checksum).
std::optional<EchoReply> validateIPv6Reply(
    const QByteArray &packet, quint16 identifier, SequenceWindow window);

/// The identifier of an echo reply, for telling apart replies to other pingers on a raw
/// socket; none for anything else.
std::optional<quint16> echoReplyIdentifier(const QByteArray &packet, bool isIPv6, bool includesIpHeader);

} // namespace ondrel::icmp
