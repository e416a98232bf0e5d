// SPDX-License-Identifier: MIT
#include "presence/probes/SimplePinger.h"

#include <QTimer>

#include <variant>

#include "async/Wakeup.h"
#include "os/log/LogSubsystems.h"
#include "presence/probes/SimplePing.h"

namespace ondrel {

// Shared between the suspended ping() and the signal handlers. A handler stores one outcome and
// fires the wakeup, and ping() reads the outcome after it resumes.
struct SimplePinger::PendingCall
{
    std::optional<std::variant<double, PingError>> outcome;
    Wakeup wakeup; // resumes the call from the event loop, never inside a callback
};

SimplePinger::SimplePinger(std::shared_ptr<HostResolver> resolver, QObject *parent)
    : QObject(parent)
    , m_resolver(std::move(resolver))
    , m_logger(QString::fromLatin1(logSubsystems::probes), QStringLiteral("SimplePinger"))
{ }

SimplePinger::~SimplePinger() = default;

QCoro::Task<double> SimplePinger::ping(QString hostName, std::chrono::duration<double> timeout)
{
    // A second call made while a call or its echo client exists throws alreadyPinging and leaves
    // the running call untouched.
    if (m_continuation || m_pinger)
        throw PingError(PingError::Case::alreadyPinging);
    m_timeout = timeout;

    // The pending call exists before the echo client starts, so an outcome that arrives at
    // once (a resolver failing without waiting) is kept rather than lost.
    auto call = std::make_shared<PendingCall>();
    // The handlers' only route to the call. resumeWith swaps it to null, so the first outcome wins
    // and later ones, such as a timeout after a reply, are dropped.
    m_continuation = call;
    m_pinger = new SimplePing(hostName, m_resolver, this);
    connect(m_pinger, &SimplePing::didStartWithAddress, this, &SimplePinger::pingerDidStart);
    connect(m_pinger, &SimplePing::didSendPacket, this, &SimplePinger::pingerDidSend);
    connect(m_pinger, &SimplePing::didReceivePingResponsePacket, this, &SimplePinger::pingerDidReceiveReply);
    // Any unexpected packet, including an ICMP error about the request, ends the call as
    // unexpectedPacket.
    connect(m_pinger, &SimplePing::didReceiveUnexpectedPacket, this,
        [this] { resumeWith(PingError(PingError::Case::unexpectedPacket)); });
    connect(m_pinger, &SimplePing::didFailWithError, this,
        [this](const SimplePingError &error) { resumeWith(PingError(error)); });
    // A failed send ends the call as `failed` wrapping sendFailed, even though SimplePing itself
    // keeps running.
    connect(m_pinger, &SimplePing::didFailToSendPacket, this,
        [this](const QByteArray &, quint16, const SimplePingError &error) { resumeWith(PingError(error)); });
    m_pinger->start();
    m_logger.debug(QStringLiteral("Pinging ") + hostName);

    co_await call->wakeup;
    // Tears down the timer and echo client before the result or error is delivered, so a new call
    // can begin once ping() returns or throws.
    endCall();
    if (const auto *error = std::get_if<PingError>(&*call->outcome))
        throw *error;
    co_return std::get<double>(*call->outcome);
}

void SimplePinger::startTimer()
{
    // Called both when the socket opens and after the send. The check keeps one timer, so the
    // time-out counts from the first of the two.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait up to 5 % early
    // Rounded up to whole milliseconds and clamped at zero. For example, 2.0001 s becomes 2001 ms
    // and a negative time-out becomes 0 ms.
    m_timer->setInterval(
        std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(m_timeout)));
    connect(m_timer, &QTimer::timeout, this, &SimplePinger::timerFired);
    m_timer->start();
}

void SimplePinger::pingerDidStart()
{
    startTimer();
    m_pinger->sendPing();
}

void SimplePinger::pingerDidSend()
{
    // Recorded when didSendPacket arrives, which SimplePing emits right after the send returns.
    m_startTime = std::chrono::steady_clock::now();
    startTimer();
}

void SimplePinger::pingerDidReceiveReply()
{
    // A reply with no recorded send time cannot be timed, so the call ends as endWithoutStart.
    if (!m_startTime) {
        resumeWith(PingError(PingError::Case::endWithoutStart));
        return;
    }
    // For example, a send at t and a reply at t + 0.0123 s yields 0.0123.
    resumeWith(std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_startTime).count());
}

void SimplePinger::timerFired()
{
    if (m_timer)
        std::exchange(m_timer, nullptr)->deleteLater();
    resumeWith(PingError(PingError::Case::timedOut));
}

void SimplePinger::resumeWith(double seconds)
{
    if (const auto call = std::exchange(m_continuation, nullptr)) {
        call->outcome = seconds;
        call->wakeup.fire();
    }
}

void SimplePinger::resumeWith(const PingError &error)
{
    if (const auto call = std::exchange(m_continuation, nullptr)) {
        call->outcome = error;
        call->wakeup.fire();
    }
}

void SimplePinger::endCall()
{
    m_continuation.reset();
    if (m_timer) {
        m_timer->stop();
        std::exchange(m_timer, nullptr)->deleteLater();
    }
    if (m_pinger) {
        // Disconnects before stopping, so nothing the echo client still emits reaches a call that
        // has already ended.
        m_pinger->disconnect(this);
        m_pinger->stop();
        std::exchange(m_pinger, nullptr)->deleteLater();
    }
}

} // namespace ondrel
