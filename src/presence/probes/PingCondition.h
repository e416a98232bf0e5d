// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

#include "os/net/HostResolver.h"
#include "presence/model/FingerprintConditionArgument.h"
#include "presence/probes/SimplePinger.h"

namespace ondrel {

class AgentLogger;

/// What a ping condition runs with; production values by default.
struct PingConditionOptions
{
    std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>();
    std::chrono::duration<double> timeout = kPingTimeout;
};

/**
 * The ping condition: whether the host of the "address" argument answers one echo request
 * within the time-out. Never throws: every problem makes it false. Writes through `logger`
 * when it is not null (which must outlive the call).
 */
QCoro::Task<bool> checkPing(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
    PingConditionOptions options = {});

/// The shortest plain decimal text that reads back as the same double, always with a
/// fraction and never with an exponent ("2.0", "0.0123", "0.0001").
QString shortestDecimal(double value);

} // namespace ondrel
