// SPDX-License-Identifier: MIT
#include "IcmpInjector.h"

#include "presence/probes/IcmpPacket.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel::test {

namespace {

// ICMP type and code for "destination unreachable, port unreachable"; the numbers differ between
// ICMPv4 and ICMPv6.
constexpr quint8 kUnreachableV4 = 3;
constexpr quint8 kPortUnreachableV4 = 3;
constexpr quint8 kUnreachableV6 = 1;
constexpr quint8 kPortUnreachableV6 = 4;

bool isV6(QAbstractSocket::NetworkLayerProtocol family)
{
    return family == QAbstractSocket::IPv6Protocol;
}

// The IPv6 header the request travelled with: raw ICMPv6 sockets deliver the message alone.
QByteArray loopbackIPv6Header(const QByteArray &message)
{
    // Builds the fixed 40-byte IPv6 header. Byte 0 holds version 6, bytes 4–5 the payload length
    // big-endian, byte 6 the next header (ICMPv6) and byte 7 the hop limit. The last byte of each
    // 16-byte address is set to 1. For a 64-byte message, bytes 4 and 5 are 0 and 64.
    QByteArray header(40, '\0');
    header[0] = char(0x60);
    header[4] = char(message.size() >> 8);
    header[5] = char(message.size() & 0xff);
    header[6] = char(IPPROTO_ICMPV6);
    header[7] = char(64);
    header[23] = char(1); // source ::1
    header[39] = char(1); // destination ::1
    return header;
}

} // namespace

IcmpInjector::IcmpInjector(QAbstractSocket::NetworkLayerProtocol family)
    : m_family(family)
{
    // If the socket call fails, m_fd stays at -1, which isOpen reports; opening a raw socket needs
    // root.
    m_fd = ::socket(isV6(family) ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
        isV6(family) ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
}

IcmpInjector::~IcmpInjector()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QByteArray> IcmpInjector::nextEchoRequest(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Polls in 50 ms slices until the deadline. Timeouts, errors, empty reads and packets that are
    // not echo requests are skipped; this includes the injector's own errors, which it also sees
    // on loopback.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry { m_fd, POLLIN, 0 };
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        // 65535 bytes holds any IP datagram, so recv never cuts a packet short.
        QByteArray packet(65535, Qt::Uninitialized);
        const ssize_t size = ::recv(m_fd, packet.data(), size_t(packet.size()), 0);
        if (size <= 0)
            continue;
        packet.truncate(size);
        // An ICMPv6 raw socket delivers the message alone, so its type is at byte 0. An IPv4 one
        // includes the IP header, so the ICMP offset is found first.
        if (isV6(m_family)) {
            if (quint8(packet[0]) == icmp::kEchoRequestV6)
                return packet;
        } else if (const auto offset = icmp::icmpHeaderOffsetInIPv4Packet(packet)) {
            if (quint8(packet[*offset]) == icmp::kEchoRequestV4)
                return packet;
        }
    }
    return std::nullopt;
}

bool IcmpInjector::sendUnreachable(const QByteArray &request)
{
    // The eight-byte ICMP header: type, code, a two-byte checksum and four unused bytes, all zero
    // until set.
    QByteArray error(8, '\0');
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (isV6(m_family)) {
        error[0] = char(kUnreachableV6);
        error[1] = char(kPortUnreachableV6);
        error += loopbackIPv6Header(request) + request; // the kernel fills in the checksum
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        error[0] = char(kUnreachableV4);
        error[1] = char(kPortUnreachableV4);
        error += request; // IP header and ICMP message of the request
        // The checksum is summed over the whole message while its own field is still zero, then
        // written big-endian.
        const quint16 sum = icmp::internetChecksum(error);
        error[2] = char(sum >> 8);
        error[3] = char(sum & 0xff);
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    const ssize_t sent = ::sendto(m_fd, error.constData(), size_t(error.size()), 0,
        reinterpret_cast<const sockaddr *>(&storage), length);
    // A partial send counts as failure.
    return sent == error.size();
}

} // namespace ondrel::test
