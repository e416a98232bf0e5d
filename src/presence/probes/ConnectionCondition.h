// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <memory>

#include "os/net/HostResolver.h"
#include "presence/probes/AsyncConnection.h"
#include "presence/model/FingerprintConditionArgument.h"
#include "presence/probes/PatternSearchPool.h"

namespace ondrel {

class AgentLogger;

/// What a connection condition runs with; production values by default.
struct ConnectionConditionOptions
{
    std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>();
    std::chrono::milliseconds bound = kConnectionProbeBound;
    /// Where the pattern is searched; the search too may take `bound`, after the connection.
    std::shared_ptr<PatternSearchPool> patternPool = std::make_shared<PatternSearchPool>();
};

/**
 * The `connection` condition: true when a TCP connection to "hostport" (host:port) is
 * established and ends without an error within the bound, and, with "match", when the first
 * bytes the server sends contain the pattern. Never throws. `logger` may be null.
 */
QCoro::Task<bool> checkConnection(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
    ConnectionConditionOptions options = {});

} // namespace ondrel
