// SPDX-License-Identifier: MIT
#include "presence/probes/SearchOutcome.h"

#include "logging/AgentLogger.h"

namespace ondrel {

bool logSearchOutcome(
    const PatternSearchResult &search, const AgentLogger *logger, const QString &failurePrefix)
{
    // An empty `found` means the search gave no answer at all, which counts as no match and is
    // logged behind the caller's prefix.
    if (!search.found) {
        logDebug(logger, failurePrefix + search.failure);
        return false;
    }
    logDebug(logger,
        QStringLiteral("Regex result is ")
            + (*search.found ? QStringLiteral("true") : QStringLiteral("false")));
    return *search.found;
}

} // namespace ondrel
