// SPDX-License-Identifier: MIT
#include "os/UeventDisplayChangeSource.h"

#include <QRegularExpression>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/Uevent.h"

namespace ondrel {

namespace {

// The kernel's own multicast group; group 2 carries udev's rebroadcasts.
constexpr quint32 kernelGroup = 1;
// The kernel's uevent buffer is 2 KiB; a message that fills this one was not sent by it.
constexpr size_t bufferSize = 8192;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString printable(QByteArrayView message)
{
    QByteArray shown = message.first(std::min<qsizetype>(message.size(), 120)).toByteArray();
    shown.replace('\0', ' ');
    return QString::fromUtf8(shown.toPercentEncoding(" /@=:-_.,"));
}

} // namespace

UeventDisplayChangeSource::UeventDisplayChangeSource(SystemLog log, QObject *parent)
    : DisplayChangeSource(parent)
    , m_log(std::move(log))
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        m_log.error(QStringLiteral("Display change notifications unavailable: cannot open uevent socket: ")
            + systemError(errno));
        return;
    }
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = kernelGroup;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        const int code = errno;
        ::close(fd);
        m_log.error(QStringLiteral("Display change notifications unavailable: cannot bind uevent socket: ")
            + systemError(code));
        return;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UeventDisplayChangeSource::drain);
}

UeventDisplayChangeSource::~UeventDisplayChangeSource()
{
    shutDown();
}

void UeventDisplayChangeSource::shutDown()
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

void UeventDisplayChangeSource::drain()
{
    char buffer[bufferSize];
    while (m_fd >= 0) {
        sockaddr_nl sender {};
        iovec part { buffer, sizeof buffer };
        msghdr header {};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
        if (received >= 0) {
            // Port 0 is the kernel; any other sender is a process posing as it.
            if (header.msg_namelen < sizeof sender || sender.nl_pid != 0)
                m_log.debug(
                    QStringLiteral("Ignoring a uevent not sent by the kernel (port %1)").arg(sender.nl_pid));
            else if (header.msg_flags & MSG_TRUNC)
                m_log.debug(QStringLiteral("Ignoring an oversized uevent"));
            else
                handleMessage(QByteArrayView(buffer, received));
            continue;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK)
            return;
        if (code == ENOBUFS) {
            // Events were dropped and one may have been a display's: look again.
            m_log.debug(QStringLiteral("Display change notifications were lost; treating them as a change"));
            Q_EMIT displayReconfigured(0, 0);
            continue;
        }
        // Anything else will not go away; stop watching rather than spin on the socket.
        m_log.error(
            QStringLiteral("Display change notifications stopped: uevent read failed: ") + systemError(code));
        shutDown();
    }
}

void UeventDisplayChangeSource::handleMessage(QByteArrayView message)
{
    const std::optional<Uevent> event = Uevent::parse(message);
    if (!event) {
        m_log.debug(QStringLiteral("Ignoring a malformed uevent: ") + printable(message));
        return;
    }
    if (const std::optional<Change> change = displayChange(*event))
        Q_EMIT displayReconfigured(change->display, change->flags);
}

std::optional<UeventDisplayChangeSource::Change> UeventDisplayChangeSource::displayChange(const Uevent &event)
{
    if (event.subsystem() != "drm")
        return std::nullopt;
    // "card0" or one of its connectors such as "card0-HDMI-A-1"; render nodes are not displays.
    // Anchored at the very end: "$" alone would let a trailing line feed through.
    static const QRegularExpression cardName(
        QRegularExpression::anchoredPattern(QStringLiteral("card(\\d{1,9})(-.+)?")));
    const QByteArray name = event.devpath.mid(event.devpath.lastIndexOf('/') + 1);
    const QRegularExpressionMatch match = cardName.match(QString::fromLatin1(name));
    if (!match.hasMatch())
        return std::nullopt;
    const int display = match.captured(1).toInt();

    if (event.action == "add")
        return Change { display, addFlag };
    if (event.action == "remove")
        return Change { display, removeFlag };
    if (event.action == "change")
        return Change { display, 0 };
    return std::nullopt;
}

} // namespace ondrel
