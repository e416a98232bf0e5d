// SPDX-License-Identifier: MIT
#include "support/NetworkNamespace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ondrel::test {

namespace {

QString failure(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool bringLoopbackUp(QString &error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = failure("socket");
        return false;
    }
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok)
        error = failure("bringing lo up");
    ::close(fd);
    return ok;
}

// Capabilities are per thread: the raw capset call changes only the calling one.
bool changeEffective(int capability, bool on)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned index = unsigned(capability) / 32;
    const quint32 bit = 1U << (unsigned(capability) % 32);
    data[index].effective = on ? (data[index].effective | bit) : (data[index].effective & ~bit);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool NetworkNamespace::permitted()
{
    return ::geteuid() == 0;
}

NetworkNamespace::NetworkNamespace()
{
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_original < 0) {
        m_error = failure("opening the current network namespace");
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        m_error = failure("unshare(CLONE_NEWNET)");
        ::close(std::exchange(m_original, -1));
        return;
    }
    bringLoopbackUp(m_error);
}

NetworkNamespace::~NetworkNamespace()
{
    if (m_capabilityDropped)
        changeEffective(CAP_NET_RAW, true);
    if (m_original < 0)
        return;
    if (::setns(m_original, CLONE_NEWNET) != 0)
        qFatal("cannot return to the original network namespace: %s", std::strerror(errno));
    ::close(m_original);
}

bool NetworkNamespace::setSysctl(const QString &key, const QString &value) const
{
    QFile file(QStringLiteral("/proc/sys/") + key);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = value.toUtf8();
    return file.write(bytes) == bytes.size();
}

std::optional<QString> NetworkNamespace::sysctl(const QString &key) const
{
    QFile file(QStringLiteral("/proc/sys/") + key);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool NetworkNamespace::allowIcmpDatagramSockets() const
{
    return setSysctl(QStringLiteral("net/ipv4/ping_group_range"), QStringLiteral("0 2147483647"));
}

bool NetworkNamespace::dropRawSocketCapability()
{
    if (!changeEffective(CAP_NET_RAW, false))
        return false;
    m_capabilityDropped = true;
    return true;
}

} // namespace ondrel::test
