// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>

#include "async/CancellationToken.h"
#include "presence/model/FingerprintConditionArgument.h"
#include "presence/probes/PatternSearchPool.h"

namespace ondrel {

class HttpSession;

class AgentLogger;

/// Longest time the page fetch may stay without progress.
inline constexpr std::chrono::milliseconds kWebContentIdleTimeout { 10'000 };
/// Longest time for the whole check, fetch and pattern search, so that neither a dripping
/// server nor a slow pattern can hold the evaluation.
inline constexpr std::chrono::milliseconds kWebContentTotalTimeout { 30'000 };
/// Largest page accepted; a larger one makes the condition false.
inline constexpr qint64 kWebContentMaxBodySize = 1024 * 1024;

/**
 * The `webContent` condition: true when "url" answers with an HTTP status below 300 and,
 * with "match", when the page, as UTF-8 text, contains the pattern. Never throws: every
 * problem makes it false. Cancelling `token` aborts the fetch or the search. `logger` may be
 * null. The pattern is searched on `patternPool`.
 */
QCoro::Task<bool> checkWebContent(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
    HttpSession &session, CancellationToken token,
    std::chrono::milliseconds idleTimeout = kWebContentIdleTimeout,
    std::chrono::milliseconds totalTimeout = kWebContentTotalTimeout,
    std::shared_ptr<PatternSearchPool> patternPool = std::make_shared<PatternSearchPool>());

} // namespace ondrel
