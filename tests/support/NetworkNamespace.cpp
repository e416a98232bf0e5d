// SPDX-License-Identifier: MIT
#include "support/NetworkNamespace.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ondrel::test {

namespace {

QString failure(const char *what)
{
    // Reads errno when called, so it must run before anything else that could change errno.
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool bringLoopbackUp(QString &error)
{
    // The socket only serves as a handle for interface ioctls; since it is opened after unshare,
    // it acts on the new namespace's lo.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = failure("socket");
        return false;
    }
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags first, so that setting IFF_UP leaves every other flag as it was.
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
    // capget fills both data words, so capset writes the permitted and inheritable sets back
    // unchanged and only the chosen effective bit differs.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capability n lives in word n / 32 at bit n % 32. For example, CAP_NET_RAW (13) is bit 13 of
    // word 0.
    const unsigned index = unsigned(capability) / 32;
    const quint32 bit = 1U << (unsigned(capability) % 32);
    data[index].effective = on ? (data[index].effective | bit) : (data[index].effective & ~bit);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool NetworkNamespace::permitted()
{
    // Only an effective uid of 0 counts; capabilities held without it are not considered.
    return ::geteuid() == 0;
}

NetworkNamespace::NetworkNamespace(Mounts mounts)
{
    if (mounts == Mounts::Private) {
        // Joining the host's mount namespace again moves the thread to its root folder.
        m_workingFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // /proc/thread-self names the calling thread's namespace rather than the process's, since
        // only this thread moves.
        m_originalMounts = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_workingFolder < 0 || m_originalMounts < 0) {
            m_error = failure("opening the current mount namespace");
            return;
        }
        // On failure the thread stays in the host's mount namespace, so the handle is dropped and
        // leaveMountNamespace does nothing.
        if (::unshare(CLONE_NEWNS) != 0) {
            m_error = failure("unshare(CLONE_NEWNS)");
            ::close(std::exchange(m_originalMounts, -1));
            return;
        }
        // Mounts made here must not propagate to the host's mount points.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_error = failure("making the mounts private");
            return;
        }
    }
    // Kept open so the destructor can setns back; whether it is valid is also half of isActive().
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_original < 0) {
        m_error = failure("opening the current network namespace");
        return;
    }
    // The handle is closed and reset to -1, so isActive() is false and the destructor will not
    // setns.
    if (::unshare(CLONE_NEWNET) != 0) {
        m_error = failure("unshare(CLONE_NEWNET)");
        ::close(std::exchange(m_original, -1));
        return;
    }
    // Any failure is stored in m_error, which makes isActive() false even though the namespace was
    // entered.
    bringLoopbackUp(m_error);
}

NetworkNamespace::~NetworkNamespace()
{
    // Capabilities are per thread and the thread outlives this object, so the capability is
    // restored before leaving.
    if (m_capabilityDropped)
        changeEffective(CAP_NET_RAW, true);
    if (m_original >= 0) {
        // This is fatal because a thread that stayed behind would run every later test inside this
        // isolated namespace.
        if (::setns(m_original, CLONE_NEWNET) != 0)
            qFatal("cannot return to the original network namespace: %s", std::strerror(errno));
        ::close(m_original);
    }
    // Leaving the mount namespace takes the sysfs and bind mounts out of this thread's view before
    // the temporary folders are removed.
    leaveMountNamespace();
    m_sysfs.reset(); // only now: inside, removing it would walk the mounted sysfs
    m_overlays.reset();
    if (m_workingFolder >= 0)
        ::close(m_workingFolder);
}

void NetworkNamespace::leaveMountNamespace()
{
    if (m_originalMounts < 0)
        return;
    // Threads started meanwhile share the thread's folders, and a thread whose folders are
    // shared may not change mount namespace: take a copy of its own first.
    if (::unshare(CLONE_FS) != 0 || ::setns(m_originalMounts, CLONE_NEWNS) != 0)
        qFatal("cannot return to the original mount namespace: %s", std::strerror(errno));
    ::close(std::exchange(m_originalMounts, -1));
    // Both namespaces have been left by now, so failing to change folder only warns.
    if (::fchdir(m_workingFolder) != 0)
        qWarning("cannot return to the working folder: %s", std::strerror(errno));
}

bool NetworkNamespace::setSysctl(const QString &key, const QString &value) const
{
    // A missing key or a read-only entry fails at open; a short write also counts as failure.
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
    // Trimmed because /proc/sys values end in a newline; std::nullopt when the key cannot be
    // opened.
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool NetworkNamespace::allowIcmpDatagramSockets() const
{
    // The range is written to the namespace's own sysctl, so the host's setting stays as it was.
    return setSysctl(QStringLiteral("net/ipv4/ping_group_range"), QStringLiteral("0 2147483647"));
}

bool NetworkNamespace::dropRawSocketCapability()
{
    if (!changeEffective(CAP_NET_RAW, false))
        return false;
    // Recorded so the destructor turns the capability on again.
    m_capabilityDropped = true;
    return true;
}

std::optional<QString> NetworkNamespace::mountSysfs()
{
    if (m_originalMounts < 0) {
        qWarning("mounting sysfs needs a NetworkNamespace with private mounts");
        return std::nullopt;
    }
    // Repeated calls reuse the first mount and its folder.
    if (m_sysfs)
        return m_sysfs->path();
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        qWarning("no temporary folder for sysfs: %s", qPrintable(folder->errorString()));
        return std::nullopt;
    }
    // sysfs shows the network namespace of the thread that mounts it.
    if (::mount("sysfs", QFile::encodeName(folder->path()).constData(), "sysfs", 0, nullptr) != 0) {
        qWarning("mounting sysfs failed: %s", std::strerror(errno));
        return std::nullopt;
    }
    // Stored only once mounted; if the mount fails, the folder is removed when its unique_ptr
    // leaves scope.
    m_sysfs = std::move(folder);
    return m_sysfs->path();
}

bool NetworkNamespace::overlayFile(const QString &path, const QByteArray &contents)
{
    if (m_originalMounts < 0) {
        qWarning("overlaying a file needs a NetworkNamespace with private mounts");
        return false;
    }
    if (!m_overlays)
        m_overlays = std::make_unique<QTemporaryDir>();
    // Each call takes a fresh numbered scratch file (0, 1, 2, ...), so overlaying a second path,
    // or the same path again, never rewrites a file that is already bound.
    QFile scratch(m_overlays->filePath(QString::number(m_overlayCount++)));
    if (!m_overlays->isValid() || !scratch.open(QIODevice::WriteOnly)
        || scratch.write(contents) != contents.size()) {
        qWarning("no scratch file for %s: %s", qPrintable(path), qPrintable(scratch.errorString()));
        return false;
    }
    // Closed so the contents are written out before the bind mount shows them.
    scratch.close();
    // MS_BIND needs an existing target; the mount exists only in this thread's private mount
    // namespace.
    if (::mount(QFile::encodeName(scratch.fileName()).constData(), QFile::encodeName(path).constData(),
            nullptr, MS_BIND, nullptr)
        != 0) {
        qWarning("bind-mounting over %s failed: %s", qPrintable(path), std::strerror(errno));
        return false;
    }
    return true;
}

bool NetworkNamespace::run(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments); // forks here, on this thread
    // Waits up to 30 seconds; a timeout, a crash or any nonzero exit code gives false.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace ondrel::test
