// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

#include "async/CancellationToken.h"
#include "logging/AgentLogger.h"
#include "presence/ConditionProbes.h"
#include "presence/Fingerprint.h"
#include "presence/FingerprintFile.h"
#include "presence/NetworkSnapshot.h"

namespace ondrel {

/**
 * Decides which fingerprint of a file matches a network snapshot. Every fingerprint,
 * rule, condition and nested rule is evaluated concurrently; a fingerprint matches when
 * any rule matches, a rule when all its conditions hold. The first fingerprint to finish
 * with a match wins. An unparsable range anywhere fails the whole call (CIDRErrors), but
 * only after every running check has ended.
 *
 * One call at a time. The engine builds its own AgentLogger, over a BufferedLogger with
 * `onFlush` as its hook, on the first call.
 */
class RulesEngine
{
public:
    RulesEngine(std::unique_ptr<ConditionProbes> probes, BufferedLogger::FlushHook onFlush,
        Settings settings = Settings());

    QCoro::Task<std::optional<Fingerprint>> findMatchingFingerprint(
        FingerprintFile file, NetworkContext context);

    const std::optional<AgentLogger> &logger() const { return m_logger; }

private:
    using Evaluation = std::pair<Fingerprint, bool>;

    QCoro::Task<Evaluation> evaluateFingerprint(
        Fingerprint fingerprint, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> evaluateRule(QString name, QList<FingerprintCondition> conditions,
        NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> evaluateCondition(
        FingerprintCondition condition, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> evaluateNestedConditions(
        QList<FingerprintCondition> conditions, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> allConditionsHold(
        QList<FingerprintCondition> conditions, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> baseValue(
        FingerprintCondition condition, NetworkContext context, CancellationToken cancel);

    void debug(const QString &message) const;

    std::unique_ptr<ConditionProbes> m_probes;
    BufferedLogger::FlushHook m_onFlush;
    Settings m_settings;
    std::optional<AgentLogger> m_logger;
};

} // namespace ondrel
