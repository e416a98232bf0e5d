// SPDX-License-Identifier: MIT
#include "os/net/NetlinkSocket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// If opening or binding fails, m_fd stays -1 and no notifier exists, so isOpen() is false and
// readable() is never emitted.
NetlinkSocket::NetlinkSocket(
    int protocol, quint32 groups, SystemLog log, QString subject, QString kind, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_subject(std::move(subject))
    , m_kind(std::move(kind))
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        m_log.error(QStringLiteral("%1 unavailable: cannot open %2 socket: %3")
                        .arg(m_subject, m_kind, systemError(errno)));
        return;
    }
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // nl_pid is left at 0 so the kernel assigns this socket's port.
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        // errno is saved before close(), which could change it.
        const int code = errno;
        ::close(fd);
        m_log.error(QStringLiteral("%1 unavailable: cannot bind %2 socket: %3")
                        .arg(m_subject, m_kind, systemError(code)));
        return;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkSocket::readable);
}

NetlinkSocket::~NetlinkSocket()
{
    close();
}

// The loop repeats only on EINTR or after a hard failure has closed the socket, which then ends it
// with Closed. A socket already closed returns Closed at once.
NetlinkSocket::Read NetlinkSocket::read(std::span<char> buffer)
{
    while (m_fd >= 0) {
        sockaddr_nl sender {};
        iovec part { buffer.data(), buffer.size() };
        msghdr header {};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
        if (received >= 0) {
            // A sender address we cannot read is not the kernel's.
            const quint32 port = header.msg_namelen < sizeof sender ? quint32(-1) : sender.nl_pid;
            // Size is the number of bytes placed in the buffer. MSG_TRUNC means the message was
            // larger than the buffer and its tail is lost.
            return { Status::Message, qsizetype(received), port, (header.msg_flags & MSG_TRUNC) != 0 };
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK)
            return { Status::Drained };
        // ENOBUFS means the receive buffer overflowed. The socket keeps working, but the caller
        // has missed messages.
        if (code == ENOBUFS)
            return { Status::Lost };
        // Anything else will not go away; stop watching rather than spin on the socket.
        m_log.error(
            QStringLiteral("%1 stopped: %2 read failed: %3").arg(m_subject, m_kind, systemError(code)));
        close();
    }
    return { Status::Closed };
}

bool NetlinkSocket::send(QByteArrayView request)
{
    if (m_fd < 0)
        return false;
    // A zeroed address with nl_pid 0 names the kernel.
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent = ::sendto(m_fd, request.data(), size_t(request.size()), MSG_DONTWAIT,
            reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
        if (sent >= 0)
            return true;
        // Only EINTR is retried; EAGAIN and every other error give up with a warning.
        if (errno != EINTR)
            break;
    }
    // errno still holds sendto()'s error here, since nothing in between changes it.
    m_log.warning(QStringLiteral("%1: %2 request failed: %3").arg(m_subject, m_kind, systemError(errno)));
    return false;
}

void NetlinkSocket::close()
{
    if (m_notifier) {
        // May run inside the notifier's own signal: disable now, delete later.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        // Resetting both members makes a second call do nothing, which the destructor's call
        // relies on.
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace ondrel
