// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "os/net/HostResolver.h"
#include "os/log/SystemLog.h"
#include "presence/probes/PingError.h"

class QTimer;

namespace ondrel {

class SimplePing;

/// How long a ping waits for its reply, counted from the moment the socket is open.
inline constexpr std::chrono::duration<double> kPingTimeout { 2.0 };

/**
 * One ping as one asynchronous call: runs a SimplePing, sends one echo request when the
 * host is resolved, and returns the seconds from request to reply. One call at a time.
 */
class SimplePinger : public QObject
{
    Q_OBJECT

public:
    explicit SimplePinger(std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>(),
        QObject *parent = nullptr);
    ~SimplePinger() override;

    /**
     * Pings the host once. The time-out starts when the host is resolved and the socket is
     * open; resolution itself is bounded by the resolver. Throws PingError only.
     */
    QCoro::Task<double> ping(QString hostName, std::chrono::duration<double> timeout = kPingTimeout);

    std::chrono::duration<double> timeout() const { return m_timeout; }
    bool hasPinger() const { return m_pinger != nullptr; }
    bool hasTimer() const { return m_timer != nullptr; }
    bool hasPendingCall() const { return m_continuation != nullptr; }

private:
    struct PendingCall;

    void startTimer();
    void resumeWith(double seconds);
    void resumeWith(const PingError &error);
    void endCall();

    void pingerDidStart();
    void pingerDidSend();
    void pingerDidReceiveReply();
    void timerFired();

    std::shared_ptr<HostResolver> m_resolver;
    SimplePing *m_pinger = nullptr; // child
    QTimer *m_timer = nullptr; // child
    std::chrono::duration<double> m_timeout = kPingTimeout;
    std::shared_ptr<PendingCall> m_continuation;
    std::optional<std::chrono::steady_clock::time_point> m_startTime;
    SystemLog m_logger;
};

} // namespace ondrel
