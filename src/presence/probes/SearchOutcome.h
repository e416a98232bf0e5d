// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "presence/probes/Pattern.h"

namespace ondrel {

class AgentLogger;

/**
 * Whether a probe's pattern search matched, with the probe's log lines for it: a search
 * that failed (its bound passed, the engine gave up) is `failurePrefix` + why and no
 * match; else "Regex result is true" or "... false".
 */
bool logSearchOutcome(
    const PatternSearchResult &search, const AgentLogger *logger, const QString &failurePrefix);

} // namespace ondrel
