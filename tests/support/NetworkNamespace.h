// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTest>

#include <optional>

namespace ondrel::test {

/**
 * Moves the calling thread into a fresh network namespace for its lifetime, with only the
 * loopback interface, brought up, and back into the previous one afterwards.
 *
 * Sockets opened meanwhile (servers, ICMP sockets) belong to the namespace and can reach
 * nothing but it. Sysctl files under /proc/sys/net opened meanwhile are the namespace's
 * own: writing them never changes the host. Other threads, such as resolver workers, stay
 * in the host's namespace. Needs root; use ONDREL_ENTER_NETWORK_NAMESPACE in a test.
 */
class NetworkNamespace
{
public:
    NetworkNamespace();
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

private:
    int m_original = -1;
    bool m_capabilityDropped = false;
    QString m_error;
};

} // namespace ondrel::test

/// Declares `name`, an active NetworkNamespace; skips the test when not root and fails it
/// when the namespace cannot be made.
#define ONDREL_ENTER_NETWORK_NAMESPACE(name)                                     \
    if (!ondrel::test::NetworkNamespace::permitted())                            \
        QSKIP("needs root to create a network namespace (the CI runs as root)"); \
    ondrel::test::NetworkNamespace name;                                         \
    QVERIFY2(name.isActive(), qPrintable(QStringLiteral("network namespace: ") + name.error()))
