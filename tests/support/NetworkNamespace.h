// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace ondrel::test {

/**
 * Moves the calling thread into a fresh network namespace for its lifetime, with only the
 * loopback interface, brought up, and back into the previous one afterwards.
 *
 * Sockets opened meanwhile (servers, ICMP sockets) belong to the namespace and can reach
 * nothing but it. Sysctl files under /proc/sys/net opened meanwhile are the namespace's
 * own: writing them never changes the host. Threads started meanwhile (a network access
 * manager's worker) and child processes (run()) share it; threads that already ran, such as
 * resolver workers, stay in the host's namespace. Needs root; use
 * ONDREL_ENTER_NETWORK_NAMESPACE in a test.
 */
class NetworkNamespace
{
public:
    /// Mounts::Private also gives the calling thread a mount namespace of its own, where
    /// mountSysfs() may mount without touching the host. The thread then keeps a working
    /// folder of its own, apart from the other threads, until the process ends.
    enum class Mounts { Shared, Private };

    explicit NetworkNamespace(Mounts mounts = Mounts::Shared);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace &) = delete;
    NetworkNamespace &operator=(const NetworkNamespace &) = delete;

    /// Whether this process may create one (effective root).
    static bool permitted();

    bool isActive() const { return m_original >= 0 && m_error.isEmpty(); }
    QString error() const { return m_error; }

    /// Writes /proc/sys/<key>, for example "net/ipv4/icmp_echo_ignore_all".
    bool setSysctl(const QString &key, const QString &value) const;
    std::optional<QString> sysctl(const QString &key) const;

    /// Lets every group of this process open ICMP datagram sockets.
    bool allowIcmpDatagramSockets() const;

    /**
     * Takes CAP_NET_RAW out of the calling thread's effective capabilities until the
     * namespace ends; with ICMP datagram sockets closed too, no ICMP socket can be opened.
     */
    bool dropRawSocketCapability();

    /**
     * Mounts a sysfs that shows this namespace's interfaces at a temporary folder and gives
     * the folder, to pass as a sysfs root. Needs Mounts::Private; the mount goes with the
     * namespace. None on failure (with a warning that says why).
     */
    std::optional<QString> mountSysfs();

    /**
     * Shows `contents` at `path`, an existing file such as /etc/resolv.conf or /etc/hosts,
     * to this thread and the threads it starts meanwhile, through a bind mount of a scratch
     * file. Needs Mounts::Private; the mount goes with the namespace, and the host and the
     * rest of the process still see their own file. False on failure (with a warning that
     * says why).
     */
    bool overlayFile(const QString &path, const QByteArray &contents);

    /**
     * Runs `program` (such as `ip`) to the end inside the namespace; true when it exited
     * with 0. The child is forked from the calling thread, which is what puts it in the
     * namespace: a child of any other thread would act on the host. Output goes to the test's.
     */
    bool run(const QString &program, const QStringList &arguments) const;

private:
    void leaveMountNamespace();

    int m_original = -1;
    int m_originalMounts = -1;
    int m_workingFolder = -1;
    std::unique_ptr<QTemporaryDir> m_sysfs;
    std::unique_ptr<QTemporaryDir> m_overlays;
    int m_overlayCount = 0;
    bool m_capabilityDropped = false;
    QString m_error;
};

} // namespace ondrel::test

/// Declares `name`, an active NetworkNamespace (constructed from the further arguments, if
/// any); skips the test when not root and fails it when the namespace cannot be made.
#define ONDREL_ENTER_NETWORK_NAMESPACE(name, ...)                                \
    if (!ondrel::test::NetworkNamespace::permitted())                            \
        QSKIP("needs root to create a network namespace (the CI runs as root)"); \
    ondrel::test::NetworkNamespace name { __VA_ARGS__ };                         \
    QVERIFY2(name.isActive(), qPrintable(QStringLiteral("network namespace: ") + name.error()))
