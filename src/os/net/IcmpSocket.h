// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace ondrel {

/**
 * A non-blocking ICMP (or ICMPv6) socket watched by a QSocketNotifier on the loop of the
 * thread that opened it.
 *
 * A datagram ICMP socket is used where net.ipv4.ping_group_range admits the process; the
 * kernel then puts the socket's bound port in the echo identifier and delivers only the
 * replies that carry it, without the IP header. Otherwise a raw socket is used when the
 * process may open one; it is filtered to echo replies and, for IPv4, delivers the IP
 * header in front of the ICMP message. ICMP errors about the socket's own requests are read
 * from the error queue on both kinds.
 */
class IcmpSocket : public QObject
{
    Q_OBJECT

public:
    enum class Kind { datagram, raw };

    struct Received
    {
        enum class Type {
            nothing, ///< no datagram was waiting
            packet, ///< one datagram as the socket delivers it (possibly empty)
            icmpError, ///< an ICMP error, as a message: type, code, 6 zero bytes, the quoted request
            failed, ///< receiving failed with `error`
        };
        Type type = Type::nothing;
        QByteArray bytes;
        int error = 0;
    };

    /**
     * Opens a socket for IPv4 or IPv6 whose echo requests will carry `identifier` where
     * the socket decides it (a datagram socket whose identifier is taken picks a free one:
     * read identifier() afterwards). Throws SystemError; when neither kind may be opened,
     * with the datagram socket's error.
     */
    static std::unique_ptr<IcmpSocket> open(QAbstractSocket::NetworkLayerProtocol family, quint16 identifier);
    ~IcmpSocket() override;

    Kind kind() const { return m_kind; }
    QAbstractSocket::NetworkLayerProtocol family() const { return m_family; }
    /// The echo identifier that replies carry.
    quint16 identifier() const { return m_identifier; }
    /// True for raw IPv4 sockets.
    bool includesIpHeader() const;

    /// Stops watching and closes the descriptor; further calls fail with EBADF. Idempotent.
    void close();

    /// Returns 0 or the errno value.
    int connectTo(const QHostAddress &address);
    /// Bytes sent, or -1 with the errno value in `error`.
    qint64 send(const QByteArray &packet, int &error);
    /// Takes one waiting ICMP error, else one datagram.
    Received receive();

Q_SIGNALS:
    /// Something (a datagram or an ICMP error) waits to be received.
    void readable();

private:
    IcmpSocket(int descriptor, Kind kind, QAbstractSocket::NetworkLayerProtocol family, quint16 identifier);

    int m_descriptor;
    Kind m_kind;
    QAbstractSocket::NetworkLayerProtocol m_family;
    quint16 m_identifier;
    QSocketNotifier *m_notifier;
};

} // namespace ondrel
