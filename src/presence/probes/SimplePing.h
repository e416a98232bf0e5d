// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "os/log/SystemLog.h"
#include "os/net/HostResolver.h"
#include "presence/probes/SimplePingError.h"

namespace ondrel {

class IcmpSocket;

/**
 * Sends ICMP echo requests to one host and reports what happens through its signals: the
 * address resolved, each packet sent or not sent, each echo reply that belongs to it, every
 * other packet (ICMP errors included), and a fatal error.
 *
 * Resolution, the socket and every signal run on the loop of the thread that owns the
 * object. A fatal error stops the object before didFailWithError is emitted. Receivers must
 * not delete the object from inside its signals (use deleteLater); stop() is safe anywhere.
 * Started at most once.
 */
class SimplePing : public QObject
{
    Q_OBJECT

public:
    /// Which family resolution may choose.
    enum class AddressStyle { any, ipv4Only, ipv6Only };

    explicit SimplePing(QString hostName,
        std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>(),
        QObject *parent = nullptr);
    ~SimplePing() override;

    QString hostName() const { return m_hostName; }
    AddressStyle addressStyle() const { return m_addressStyle; }
    void setAddressStyle(AddressStyle style) { m_addressStyle = style; }
    /// Set once resolution chose an address; cleared by stop().
    QHostAddress hostAddress() const { return m_hostAddress; }
    /// IPv4 or IPv6 when there is an address, else unknown.
    QAbstractSocket::NetworkLayerProtocol hostAddressFamily() const;
    /// The echo identifier that requests and replies carry (a datagram socket may replace
    /// the one drawn at creation with its own when it opens).
    quint16 identifier() const { return m_identifier; }
    quint16 nextSequenceNumber() const { return m_nextSequenceNumber; }

    /// Begins resolving the host; ends in didStartWithAddress or didFailWithError.
    void start();
    /// Builds and sends one echo request: the given payload, or the default one. Valid after
    /// didStartWithAddress.
    void sendPing(const std::optional<QByteArray> &payload = std::nullopt);
    /// Abandons the resolution and closes the socket; no signal follows. Safe in any state.
    void stop();

Q_SIGNALS:
    void didStartWithAddress(const QHostAddress &address);
    void didFailWithError(const ondrel::SimplePingError &error);
    void didSendPacket(const QByteArray &packet, quint16 sequenceNumber);
    void didFailToSendPacket(
        const QByteArray &packet, quint16 sequenceNumber, const ondrel::SimplePingError &error);
    /// `packet` starts at the ICMP header.
    void didReceivePingResponsePacket(const QByteArray &packet, quint16 sequenceNumber);
    /// `packet` is as received; an ICMP error arrives as an ICMP message quoting the request.
    void didReceiveUnexpectedPacket(const QByteArray &packet);

private:
    static QCoro::Task<> resolve(
        QPointer<SimplePing> self, std::shared_ptr<HostResolver> resolver, QString host);
    void hostResolutionDone(const QList<QHostAddress> &addresses);
    void startWithHostAddress();
    void readData();
    void failWithError(const SimplePingError &error);

    QString m_hostName;
    std::shared_ptr<HostResolver> m_resolver;
    AddressStyle m_addressStyle = AddressStyle::any;
    QHostAddress m_hostAddress;
    quint16 m_identifier;
    quint16 m_nextSequenceNumber = 0;
    bool m_nextSequenceNumberHasWrapped = false;
    bool m_resolving = false;
    bool m_started = false;
    bool m_connected = false;
    IcmpSocket *m_socket = nullptr; // child; closed and deleted later by stop()
    SystemLog m_log;
};

} // namespace ondrel
