// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

#include "async/CancellationToken.h"
#include "logging/AgentLogger.h"
#include "presence/probes/ConditionProbes.h"
#include "presence/model/Fingerprint.h"
#include "presence/model/FingerprintFile.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

/**
 * Decides which fingerprint of a file matches a network snapshot. Every fingerprint,
 * rule, condition and nested rule is evaluated concurrently; a fingerprint matches when
 * any rule matches, a rule when all its conditions hold. The first fingerprint to finish
 * with a match wins. An unparsable range anywhere fails the whole call (CIDRErrors), but
 * only after every running check has ended.
 *
 * One call at a time. The engine builds its own AgentLogger, over a BufferedLogger with
 * `onFlush` as its hook, on the first call. Its debug switch is read at every line: give
 * it watched settings (Settings::watched()) so that this costs no file access.
 */
class RulesEngine
{
public:
    RulesEngine(
        std::unique_ptr<ConditionProbes> probes, BufferedLogger::FlushHook onFlush, Settings settings);

    QCoro::Task<std::optional<Fingerprint>> findMatchingFingerprint(
        FingerprintFile file, NetworkContext context);

    const std::optional<AgentLogger> &logger() const { return m_logger; }

private:
    using Evaluation = std::pair<Fingerprint, bool>;

    // Parts that need no probe but the address checks are answered on the spot, without
    // tasks: they complete at once, so before anything that waits, as they would as tasks.
    bool isImmediate(const Fingerprint &fingerprint) const;
    bool isImmediate(const QList<FingerprintCondition> &conditions) const;
    bool isImmediate(const FingerprintCondition &condition) const;
    bool baseIsImmediate(FingerprintConditionType type) const;
    bool matchesNow(const Fingerprint &fingerprint, const NetworkContext &context) const;
    bool ruleNow(const QString &name, const QList<FingerprintCondition> &conditions,
        const NetworkContext &context) const;
    bool allConditionsHoldNow(
        const QList<FingerprintCondition> &conditions, const NetworkContext &context) const;
    bool conditionNow(const FingerprintCondition &condition, const NetworkContext &context) const;
    bool nestedRuleNow(const QList<FingerprintCondition> &conditions, const NetworkContext &context) const;
    bool baseValueNow(const FingerprintCondition &condition, const NetworkContext &context) const;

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
    const AgentLogger *loggerOrNull() const { return m_logger ? &*m_logger : nullptr; }

    std::unique_ptr<ConditionProbes> m_probes;
    BufferedLogger::FlushHook m_onFlush;
    Settings m_settings;
    std::optional<AgentLogger> m_logger;
};

} // namespace ondrel
