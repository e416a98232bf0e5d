// SPDX-License-Identifier: MIT
#include "os/hardware/UeventDisplayChangeSource.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

#include <linux/netlink.h>

#include "os/net/NetlinkSocket.h"
#include "os/hardware/Uevent.h"

namespace ondrel {

namespace {

// The kernel's own multicast group; group 2 carries udev's rebroadcasts.
constexpr quint32 kernelGroup = 1;
// The kernel's uevent buffer is 2 KiB; a message that fills this one was not sent by it.
constexpr size_t bufferSize = 8192;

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
    , m_socket(new NetlinkSocket(NETLINK_KOBJECT_UEVENT, kernelGroup, m_log,
          QStringLiteral("Display change notifications"), QStringLiteral("uevent"), this))
{
    connect(m_socket, &NetlinkSocket::readable, this, &UeventDisplayChangeSource::drain);
}

UeventDisplayChangeSource::~UeventDisplayChangeSource() = default;

bool UeventDisplayChangeSource::isAvailable() const
{
    return m_socket->isOpen();
}

void UeventDisplayChangeSource::drain()
{
    std::array<char, bufferSize> buffer;
    for (;;) {
        const NetlinkSocket::Read read = m_socket->read(buffer);
        switch (read.status) {
        case NetlinkSocket::Status::Drained:
        case NetlinkSocket::Status::Closed:
            return;
        case NetlinkSocket::Status::Lost:
            // Events were dropped and one may have been a display's: look again.
            m_log.debug(QStringLiteral("Display change notifications were lost; treating them as a change"));
            Q_EMIT displayReconfigured(0, 0);
            break;
        case NetlinkSocket::Status::Message:
            // Port 0 is the kernel; any other sender is a process posing as it.
            if (read.senderPort != 0)
                m_log.debug(QStringLiteral("Ignoring a uevent not sent by the kernel (port %1)")
                                .arg(read.senderPort));
            else if (read.truncated)
                m_log.debug(QStringLiteral("Ignoring an oversized uevent"));
            else
                handleMessage(QByteArrayView(buffer.data(), read.size));
            break;
        }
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
