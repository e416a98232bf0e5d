// SPDX-License-Identifier: MIT
#include "presence/probes/SimplePing.h"

#include <QRandomGenerator>

#include <cerrno>

#include "async/DetachedTask.h"
#include "os/net/IcmpSocket.h"
#include "os/process/SystemError.h"
#include "presence/probes/IcmpPacket.h"

namespace ondrel {

// The identifier is the low 16 bits of a random 32-bit draw. startWithHostAddress replaces it with
// the socket's identifier once a socket opens.
SimplePing::SimplePing(QString hostName, std::shared_ptr<HostResolver> resolver, QObject *parent)
    : QObject(parent)
    , m_hostName(std::move(hostName))
    , m_resolver(std::move(resolver))
    , m_identifier(quint16(QRandomGenerator::system()->generate() & 0xffff))
    , m_log(SystemLog::agent(QStringLiteral("SimplePing")))
{
    Q_ASSERT_X(m_resolver, "SimplePing", "a resolver is required");
}

SimplePing::~SimplePing()
{
    // Closes the socket without any signal. A lookup still running sees its QPointer go null and
    // drops its answer.
    stop();
}

QAbstractSocket::NetworkLayerProtocol SimplePing::hostAddressFamily() const
{
    // m_hostAddress is null before resolution chooses an address and after stop(), and in both
    // states this reports UnknownNetworkLayerProtocol.
    return m_hostAddress.isNull() ? QAbstractSocket::UnknownNetworkLayerProtocol : m_hostAddress.protocol();
}

void SimplePing::start()
{
    Q_ASSERT_X(!m_started, "SimplePing::start", "an object is started at most once");
    m_started = true;
    // Set before the lookup starts, so that resolve() passes its check even if the resolver
    // answers before start() returns. stop() clears the flag so that a late answer is discarded.
    m_resolving = true;
    // Starts at once: a resolver that fails without waiting reports before start() returns.
    startDetached(resolve(QPointer<SimplePing>(this), m_resolver, m_hostName), m_log,
        QStringLiteral("Ping host look-up"));
}

// Static, and given a QPointer instead of `this`, because the coroutine may outlive the object.
// After the co_await, every access goes through `self`, which is null once the object is
// destroyed.
QCoro::Task<> SimplePing::resolve(
    QPointer<SimplePing> self, std::shared_ptr<HostResolver> resolver, QString host)
{
    QList<QHostAddress> addresses;
    std::optional<SimplePingError> failure;
    try {
        addresses = co_await resolver->resolve(host);
    } catch (const HostResolutionError &error) {
        failure.emplace(SimplePingError::Case::hostResolutionFailed, error.code(), error.text());
    } catch (const std::exception &error) {
        // Any other exception still ends as hostResolutionFailed, with code 0 and its what() text.
        // Without this, it would escape into the detached task.
        failure.emplace(SimplePingError::Case::hostResolutionFailed, 0, QString::fromUtf8(error.what()));
    }
    // Stopped (or gone) while the resolver worked: its answer is no longer wanted.
    if (!self || !self->m_resolving)
        co_return;
    // Consumes the one answer before acting on it. Both failWithError and opening the socket then
    // run on a non-resolving object.
    self->m_resolving = false;
    if (failure)
        self->failWithError(*failure);
    else
        self->hostResolutionDone(addresses);
}

void SimplePing::hostResolutionDone(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        const auto family = address.protocol();
        const bool accepted
            = (family == QAbstractSocket::IPv4Protocol && m_addressStyle != AddressStyle::ipv6Only)
            || (family == QAbstractSocket::IPv6Protocol && m_addressStyle != AddressStyle::ipv4Only);
        if (accepted) {
            m_hostAddress = address;
            break;
        }
    }
    if (m_hostAddress.isNull()) {
        // An empty list, or one where no address has an allowed family, ends as hostNotFound with
        // code 0.
        failWithError(SimplePingError(SimplePingError::Case::hostNotFound, 0));
        return;
    }
    startWithHostAddress();
}

void SimplePing::startWithHostAddress()
{
    Q_ASSERT_X(!m_hostAddress.isNull(), "SimplePing::startWithHostAddress", "needs a host address");
    const auto family = hostAddressFamily();
    if (family != QAbstractSocket::IPv4Protocol && family != QAbstractSocket::IPv6Protocol) {
        // Guards against an address of any other family before a socket is opened, and reports
        // EPROTONOSUPPORT.
        failWithError(SimplePingError(SimplePingError::Case::protocolNotSupported, EPROTONOSUPPORT));
        return;
    }
    try {
        // The socket is taken from its owner and parented to this object, so Qt deletes it with
        // the SimplePing if stop() has not already done so.
        m_socket = IcmpSocket::open(family, m_identifier).release();
        m_socket->setParent(this);
    } catch (const SystemError &error) {
        // An open failure becomes socketUnavailable with the system code and description.
        // checkPing logs this case as an error and not as debug output.
        failWithError(
            SimplePingError(SimplePingError::Case::socketUnavailable, error.code(), error.description()));
        return;
    }
    m_identifier = m_socket->identifier();
    connect(m_socket, &IcmpSocket::readable, this, &SimplePing::readData);
    // Emitted synchronously. SimplePinger reacts by starting its timer and sending the first
    // request.
    Q_EMIT didStartWithAddress(m_hostAddress);
}

void SimplePing::sendPing(const std::optional<QByteArray> &payload)
{
    const auto family = hostAddressFamily();
    Q_ASSERT_X(family == QAbstractSocket::IPv4Protocol || family == QAbstractSocket::IPv6Protocol,
        "SimplePing::sendPing", "the host address must be IPv4 or IPv6");
    const bool isIPv6 = family == QAbstractSocket::IPv6Protocol;
    // Read before the increment below, so the first request carries 0. The default payload is
    // built from the same number.
    const quint16 sequenceNumber = m_nextSequenceNumber;
    const QByteArray packet = icmp::echoRequest(isIPv6 ? icmp::kEchoRequestV6 : icmp::kEchoRequestV4,
        m_identifier, sequenceNumber, payload ? *payload : icmp::defaultPayload(sequenceNumber), !isIPv6);

    // EBADF stands as the error when there is no socket, such as after stop(), because no send is
    // attempted.
    int error = EBADF;
    qint64 sent = -1;
    if (m_socket) {
        // Connects once per socket, on the first send. Its result is not checked here.
        if (!m_connected) {
            // A failed connect shows up as a failed send.
            m_socket->connectTo(m_hostAddress);
            m_connected = true;
        }
        sent = m_socket->send(packet, error);
    }
    // Only a complete send counts. For example, 40 of 64 bytes, or 0, reports ENOBUFS, while -1
    // keeps the errno from send(). Either way, the object keeps running.
    if (sent > 0 && sent == packet.size()) {
        Q_EMIT didSendPacket(packet, sequenceNumber);
    } else {
        if (sent >= 0)
            error = ENOBUFS; // a short send
        Q_EMIT didFailToSendPacket(
            packet, sequenceNumber, SimplePingError(SimplePingError::Case::sendFailed, error));
    }

    // Advances even after a failed send. Going from 65535 to 0 sets the wrapped flag, which is
    // passed with the next number to the reply validators.
    ++m_nextSequenceNumber;
    if (m_nextSequenceNumber == 0)
        m_nextSequenceNumberHasWrapped = true;
}

void SimplePing::readData()
{
    // Once stop() has released the socket, there is nothing left to read.
    if (!m_socket)
        return;
    const IcmpSocket::Received received = m_socket->receive();
    switch (received.type) {
    case IcmpSocket::Received::Type::nothing:
        return;
    case IcmpSocket::Received::Type::failed:
        // A receive failure is fatal and stops the object. A code of 0 becomes EPIPE, so the error
        // carries a nonzero errno.
        failWithError(
            SimplePingError(SimplePingError::Case::receiveFailed, received.error ? received.error : EPIPE));
        return;
    case IcmpSocket::Received::Type::icmpError:
        // ICMP error messages are not fatal. They are passed on as unexpected packets and the
        // socket stays open.
        Q_EMIT didReceiveUnexpectedPacket(received.bytes);
        return;
    case IcmpSocket::Received::Type::packet:
        break;
    }
    // A packet of zero bytes is handled as a failed receive, with EPIPE.
    if (received.bytes.isEmpty()) {
        failWithError(SimplePingError(SimplePingError::Case::receiveFailed, EPIPE));
        return;
    }

    const bool isIPv6 = hostAddressFamily() == QAbstractSocket::IPv6Protocol;
    const bool withHeader = m_socket->includesIpHeader();
    // A raw socket also sees the replies to every other pinger on the host; a datagram
    // socket never receives them.
    if (m_socket->kind() == IcmpSocket::Kind::raw) {
        // When no identifier can be read from the bytes, the packet is not dropped here but goes
        // on to full validation.
        const auto identifier = icmp::echoReplyIdentifier(received.bytes, isIPv6, withHeader);
        if (identifier && *identifier != m_identifier)
            return;
    }
    const icmp::SequenceWindow window { m_nextSequenceNumber, m_nextSequenceNumberHasWrapped };
    // A reply is reported only when the validator accepts it against this object's identifier and
    // sequence window. Everything else goes out as an unexpected packet with the bytes as
    // received.
    const auto reply = isIPv6 ? icmp::validateIPv6Reply(received.bytes, m_identifier, window)
                              : icmp::validateIPv4Reply(received.bytes, withHeader, m_identifier, window);
    if (reply)
        Q_EMIT didReceivePingResponsePacket(reply->packet, reply->sequenceNumber);
    else
        Q_EMIT didReceiveUnexpectedPacket(received.bytes);
}

void SimplePing::failWithError(const SimplePingError &error)
{
    // Stops before emitting, so receivers see the socket already closed and no later signal can
    // come from this object.
    stop();
    Q_EMIT didFailWithError(error);
}

void SimplePing::stop()
{
    m_resolving = false;
    if (m_socket) {
        // Disconnects first, so a readable signal raised while closing cannot reach readData.
        m_socket->disconnect(this);
        m_socket->close();
        // stop() may run inside the socket's own signal: delete it from the loop.
        std::exchange(m_socket, nullptr)->deleteLater();
    }
    // Clearing the address makes hostAddressFamily() report unknown after stop().
    m_hostAddress = QHostAddress();
}

} // namespace ondrel
