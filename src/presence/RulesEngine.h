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

template<typename T> class TaskGroup;

/**
 * Decides which fingerprint of a file matches a network snapshot.
 *
 * What every evaluation may be relied on for:
 * - A fingerprint matches when any of its rules holds; a rule holds when it has conditions
 *   and all of them hold. A condition is its base value (its check's answer; for an "or"
 *   group, whether it has nested rules), AND the OR of its nested rules when it has any;
 *   inversion comes last, once, over the whole condition.
 * - Nothing is cut short: every fingerprint, rule, condition and nested rule is evaluated,
 *   also once the outcome is known, and nested rules also when the base value is false.
 * - A failing check (only the address checks fail: an unparsable range, CIDRErrors) is
 *   never inverted or combined: it fails its condition and every level above it, and the
 *   whole call. Each level cancels its other children and passes on the first failure in
 *   completion order only after all of them have ended, so a failure wins over a match.
 *   A cancelled probe may end early, and ends within its own bound either way; its answer
 *   no longer counts.
 * - Children run concurrently and complete in the order they end. The fingerprint that
 *   completes first with a match wins, wherever it is in the file.
 * - Debug lines: one per fingerprint, in file order; one per rule of a fingerprint as it
 *   starts, and one with its result unless it failed. Conditions and nested rules write
 *   none of their own.
 * - Parts in which no check waits (the address checks, when the probes answer them on the
 *   spot, and "or" groups over them) are answered at once, without tasks. They complete
 *   then, in file order and before anything that waits, as tasks that never wait would:
 *   answering on the spot changes no result, failure, log line or order of lines.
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
    class FileOutcome;

    void startFingerprint(const Fingerprint &fingerprint, const NetworkContext &context,
        TaskGroup<Evaluation> &group, FileOutcome &outcome);

    bool isImmediate(const Fingerprint &fingerprint) const;
    bool isImmediate(const FingerprintRule &rule) const;
    bool isImmediate(const FingerprintCondition &condition) const;
    bool baseIsImmediate(FingerprintConditionType type) const;

    // The two evaluators, level by level: on the spot, and with tasks. Each level combines
    // its children through combineNow() or combine().
    template<typename Combining, auto Evaluate, typename List>
    bool combineNow(const List &items, const NetworkContext &context) const;
    bool fingerprintNow(const Fingerprint &fingerprint, const NetworkContext &context) const;
    bool ruleNow(const FingerprintRule &rule, const NetworkContext &context) const;
    bool nestedRuleNow(const FingerprintRule &rule, const NetworkContext &context) const;
    bool conditionNow(const FingerprintCondition &condition, const NetworkContext &context) const;
    bool baseValueNow(const FingerprintCondition &condition, const NetworkContext &context) const;

    template<typename Combining, auto EvaluateNow, auto Evaluate, typename List>
    QCoro::Task<bool> combine(List items, NetworkContext context, CancellationToken cancel);
    QCoro::Task<Evaluation> evaluateFingerprint(
        Fingerprint fingerprint, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> evaluateRule(FingerprintRule rule, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> evaluateNestedRule(
        FingerprintRule rule, NetworkContext context, CancellationToken cancel);
    QCoro::Task<bool> evaluateCondition(
        FingerprintCondition condition, NetworkContext context, CancellationToken cancel);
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
