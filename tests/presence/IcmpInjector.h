// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QByteArray>

#include <chrono>
#include <optional>

namespace ondrel::test {

/**
 * A raw ICMP socket on the loopback of a test's network namespace: it sees the echo
 * requests sent to the loopback address and answers one with a destination-unreachable
 * error quoting it, as a router would. Needs root.
 */
class IcmpInjector
{
public:
    explicit IcmpInjector(QAbstractSocket::NetworkLayerProtocol family);
    ~IcmpInjector();
    IcmpInjector(const IcmpInjector &) = delete;
    IcmpInjector &operator=(const IcmpInjector &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    /// The next echo request seen (IPv4: with its IP header), waiting at most `patience`.
    std::optional<QByteArray> nextEchoRequest(std::chrono::milliseconds patience);
    /// Sends "destination unreachable" about the request to the loopback address.
    bool sendUnreachable(const QByteArray &request);

private:
    QAbstractSocket::NetworkLayerProtocol m_family;
    int m_fd = -1;
};

} // namespace ondrel::test
