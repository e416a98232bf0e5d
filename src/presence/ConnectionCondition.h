// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>

#include "presence/AsyncConnection.h"
#include "presence/FingerprintConditionArgument.h"

namespace ondrel {

class AgentLogger;

/**
 * The `connection` condition: true when a TCP connection to "hostport" (host:port) is
 * established and ends without an error within `bound`, and, with "match", when the first
 * bytes the server sends contain the pattern. Never throws. `logger` may be null.
 */
QCoro::Task<bool> checkConnection(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
    std::chrono::milliseconds bound = kConnectionProbeBound);

} // namespace ondrel
