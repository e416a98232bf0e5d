// SPDX-License-Identifier: MIT
#include "os/NetworkChangeSource.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

NetworkChangeSource::NetworkChangeSource(SystemLog log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        m_log.error(QStringLiteral("Network change notifications unavailable: cannot open rtnetlink socket: ")
            + systemError(errno));
        return;
    }
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        const int code = errno;
        ::close(fd);
        m_log.error(QStringLiteral("Network change notifications unavailable: cannot bind rtnetlink socket: ")
            + systemError(code));
        return;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkChangeSource::drain);
}

NetworkChangeSource::~NetworkChangeSource()
{
    shutDown();
}

void NetworkChangeSource::shutDown()
{
    if (m_notifier) {
        // May run inside the notifier's own signal: disable now, delete later.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void NetworkChangeSource::drain()
{
    // One signal per wake-up: a burst of link and address messages is one change to the reader.
    bool sawChange = false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received >= 0) {
            sawChange = true;
            continue;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK)
            break;
        if (code == ENOBUFS) {
            // The kernel dropped messages for us: we no longer know what changed.
            sawChange = true;
            continue;
        }
        // Anything else will not go away; stop watching rather than spin on the socket.
        m_log.error(QStringLiteral("Network change notifications stopped: rtnetlink read failed: ")
            + systemError(code));
        shutDown();
        break;
    }
    if (sawChange)
        Q_EMIT changed();
}

} // namespace ondrel
