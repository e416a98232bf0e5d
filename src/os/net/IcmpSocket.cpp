// SPDX-License-Identifier: MIT
#include "os/net/IcmpSocket.h"

#include <QSocketNotifier>

#include "os/process/SystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h> // before the linux/ headers, which then leave its definitions alone
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel {

namespace {

// The largest length a 16-bit IP length field allows; receive() allocates a buffer of this size on
// every call, so one datagram fits in a single read.
constexpr qsizetype kMaximumDatagram = 65535;

// Any family other than IPv6 maps to the IPv4 protocol; open() asserts that only IPv4 or IPv6
// arrive here.
int protocolOf(QAbstractSocket::NetworkLayerProtocol family)
{
    return family == QAbstractSocket::IPv6Protocol ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
}

int domainOf(QAbstractSocket::NetworkLayerProtocol family)
{
    return family == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
}

// Owns a descriptor, with -1 meaning none, and closes it on destruction. A throw anywhere in
// open() before the IcmpSocket is built therefore closes the socket.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor no longer closes what was handed on.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held before taking the new one; on -1 nothing is closed.
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Fills `storage` and returns the length of the concrete structure, which bind() and connect()
// need. A numeric scope such as "2" is taken as the interface index; a name is looked up with
// if_nametoindex, which gives 0 for an unknown name.
socklen_t socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &storage)
{
    // Zeroing leaves the flow info and padding at 0 for every field not set below.
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof bytes.c);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            v6->sin6_scope_id = numeric ? index : if_nametoindex(scope.toLocal8Bit().constData());
        }
        return sizeof(sockaddr_in6);
    }
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    // toIPv4Address() returns host byte order, hence htonl.
    v4->sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof(sockaddr_in);
}

QHostAddress anyAddress(QAbstractSocket::NetworkLayerProtocol family)
{
    return family == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                   : QHostAddress(QHostAddress::AnyIPv4);
}

// The kernel writes a datagram socket's port into the identifier of every request it sends,
// so the port is bound to the identifier wanted, or to a free one when that is taken.
quint16 bindIdentifier(int fd, QAbstractSocket::NetworkLayerProtocol family, quint16 identifier)
{
    sockaddr_storage storage;
    // With identifier 0 the first bind already takes a free port. getsockname() below reads back
    // whichever port was really bound.
    socklen_t length = socketAddress(anyAddress(family), identifier, storage);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        // Only a taken port falls back to a free one; any other failure is thrown, and open()'s
        // Descriptor closes the socket.
        if (errno != EADDRINUSE)
            throw SystemError(errno, QStringLiteral("Cannot bind the ICMP socket"));
        length = socketAddress(anyAddress(family), 0, storage);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0)
            throw SystemError(errno, QStringLiteral("Cannot bind the ICMP socket"));
    }
    // getsockname() takes the length as in/out, so it must be reset to the full buffer after the
    // bind calls.
    length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        throw SystemError(errno, QStringLiteral("Cannot read the ICMP socket's port"));
    // The port is still in network byte order here; ntohs converts it once for either family.
    const in_port_t port = storage.ss_family == AF_INET6
        ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
        : reinterpret_cast<sockaddr_in *>(&storage)->sin_port;
    return ntohs(port);
}

// A raw socket sees every ICMP message the host receives (on loopback even its own
// requests); only echo replies are let through, as a datagram socket would deliver.
void filterToEchoReplies(int fd, QAbstractSocket::NetworkLayerProtocol family)
{
    int status = 0;
    if (family == QAbstractSocket::IPv6Protocol) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        status = ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else {
        // ICMP_FILTER blocks every type whose bit is set. Clearing only bit 0 (echo reply is type
        // 0) lets echo replies alone through.
        icmp_filter filter { ~(1U << ICMP_ECHOREPLY) };
        status = ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    if (status != 0)
        throw SystemError(errno, QStringLiteral("Cannot filter the ICMP socket"));
}

// With RECVERR on, ICMP errors about this socket's own requests are queued on its error queue.
// receive() reads them with MSG_ERRQUEUE, and they make the descriptor report readiness.
void receiveErrors(int fd, QAbstractSocket::NetworkLayerProtocol family)
{
    const int on = 1;
    const int status = family == QAbstractSocket::IPv6Protocol
        ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on)
        : ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    if (status != 0)
        throw SystemError(errno, QStringLiteral("Cannot ask for ICMP errors"));
}

} // namespace

std::unique_ptr<IcmpSocket> IcmpSocket::open(QAbstractSocket::NetworkLayerProtocol family, quint16 identifier)
{
    // Only checked in debug builds; in release another family is treated as IPv4.
    Q_ASSERT_X(family == QAbstractSocket::IPv4Protocol || family == QAbstractSocket::IPv6Protocol,
        "IcmpSocket::open", "family must be IPv4 or IPv6");
    const int domain = domainOf(family);
    const int protocol = protocolOf(family);
    // Non-blocking, so send() reports EAGAIN instead of stalling the loop. CLOEXEC keeps the
    // descriptor out of child processes.
    constexpr int flags = SOCK_NONBLOCK | SOCK_CLOEXEC;

    Kind kind = Kind::datagram;
    Descriptor fd(::socket(domain, SOCK_DGRAM | flags, protocol));
    if (fd.get() < 0) {
        // Saved because the raw attempt overwrites errno, and the header promises the datagram
        // socket's error when both kinds fail.
        const int datagramError = errno;
        // ping_group_range leaves this process out; a raw socket needs CAP_NET_RAW.
        if (datagramError != EACCES && datagramError != EPERM)
            throw SystemError(datagramError, QStringLiteral("Cannot open an ICMP socket"));
        fd.reset(::socket(domain, SOCK_RAW | flags, protocol));
        if (fd.get() < 0)
            throw SystemError(datagramError, QStringLiteral("Cannot open an ICMP socket"));
        kind = Kind::raw;
    }

    // A raw socket leaves the identifier to whoever builds the request, so the caller's value
    // stands. A datagram socket's identifier is its bound port.
    quint16 wireIdentifier = identifier;
    if (kind == Kind::datagram)
        wireIdentifier = bindIdentifier(fd.get(), family, identifier);
    else
        filterToEchoReplies(fd.get(), family);
    receiveErrors(fd.get(), family);

    // Released only after every throwing step; from here on the IcmpSocket owns the descriptor.
    return std::unique_ptr<IcmpSocket>(new IcmpSocket(fd.release(), kind, family, wireIdentifier));
}

IcmpSocket::IcmpSocket(
    int descriptor, Kind kind, QAbstractSocket::NetworkLayerProtocol family, quint16 identifier)
    : m_descriptor(descriptor)
    , m_kind(kind)
    , m_family(family)
    , m_identifier(identifier)
    , m_notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
{
    // An error waiting in the error queue wakes a read notifier too (POLLERR).
    connect(m_notifier, &QSocketNotifier::activated, this, &IcmpSocket::readable);
}

IcmpSocket::~IcmpSocket()
{
    close();
}

// Setting the descriptor to -1 makes a second call return early and makes later send() and
// connectTo() fail with EBADF. The notifier is disabled first so it never watches a closed number
// that could be reused.
void IcmpSocket::close()
{
    if (m_descriptor < 0)
        return;
    m_notifier->setEnabled(false);
    ::close(std::exchange(m_descriptor, -1));
}

// Only a raw IPv4 socket hands back the IP header; raw IPv6 and both datagram kinds start at the
// ICMP message.
bool IcmpSocket::includesIpHeader() const
{
    return m_kind == Kind::raw && m_family == QAbstractSocket::IPv4Protocol;
}

// ICMP has no ports, so port 0 is used. errno is read straight after connect(), before anything
// can change it.
int IcmpSocket::connectTo(const QHostAddress &address)
{
    sockaddr_storage storage;
    const socklen_t length = socketAddress(address, 0, storage);
    return ::connect(m_descriptor, reinterpret_cast<sockaddr *>(&storage), length) == 0 ? 0 : errno;
}

qint64 IcmpSocket::send(const QByteArray &packet, int &error)
{
    const ssize_t sent = ::send(m_descriptor, packet.constData(), size_t(packet.size()), 0);
    error = sent < 0 ? errno : 0;
    return sent;
}

// The error queue is read first, so an ICMP error waiting there is taken before an ordinary
// datagram. When the queue is empty, recvmsg() fails and the ordinary recv() below runs.
IcmpSocket::Received IcmpSocket::receive()
{
    Received received;
    QByteArray buffer(kMaximumDatagram, Qt::Uninitialized);
    alignas(cmsghdr) char control[512];
    iovec vector { buffer.data(), size_t(buffer.size()) };
    msghdr message {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;

    // What the error queue returns is the request this socket sent, which is why it is called
    // quoted.
    const ssize_t quoted = ::recvmsg(m_descriptor, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (quoted >= 0) {
        quint8 type = 0;
        quint8 code = 0;
        // When several error headers arrive, the last one wins. When none does, type and code stay
        // 0.
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            const bool isError = (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_RECVERR)
                || (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_RECVERR);
            if (!isError)
                continue;
            sock_extended_err extended;
            // Only the fixed part is copied; the offender address that follows it is not read.
            std::memcpy(&extended, CMSG_DATA(header), sizeof extended);
            type = extended.ee_type;
            code = extended.ee_code;
        }
        received.type = Received::Type::icmpError;
        // The result mimics an ICMP error message: type, code, and six zero bytes, followed by the
        // quoted request. For example, type 3 code 3 yields 03 03 00 00 00 00 00 00 and then the
        // request.
        received.bytes = QByteArray(8, '\0');
        received.bytes[0] = char(type);
        received.bytes[1] = char(code);
        received.bytes.append(buffer.constData(), qsizetype(quoted));
        return received;
    }

    const ssize_t size = ::recv(m_descriptor, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
    if (size < 0) {
        // Nothing waiting, or an interrupted call, is reported as Type::nothing rather than as a
        // failure.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return received;
        received.type = Received::Type::failed;
        received.error = errno;
        return received;
    }
    // The buffer shrinks to the bytes received; a zero-length datagram yields an empty packet.
    buffer.truncate(qsizetype(size));
    received.type = Received::Type::packet;
    received.bytes = std::move(buffer);
    return received;
}

} // namespace ondrel
