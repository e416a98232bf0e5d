// SPDX-License-Identifier: MIT
#include "presence/RulesEngine.h"

#include <QElapsedTimer>
#include <QObject>

#include <algorithm>
#include <exception>

#include "async/TaskGroup.h"
#include "async/YieldToEventLoop.h"

namespace ondrel {

namespace {

/// Longest stretch of the file loop without a turn of the event loop: a large file whose
/// checks never wait must not hold up timers, sockets and the probes already running.
constexpr qint64 kLoopSliceMs = 20;

/// Cancels `child` when `parent` is cancelled, for as long as `scope` lives.
void propagate(const CancellationToken &parent, const CancellationToken &child, QObject *scope)
{
    parent.onCancelled(scope, [child] { child.cancel(); });
}

/// Keeps the first failure of the children and cancels the rest, as a failing child task would.
void noteFailure(std::exception_ptr &failure, const CancellationToken &group)
{
    if (!failure)
        failure = std::current_exception();
    group.cancel();
}

/**
 * Evaluates every item in order, also after one has failed (each still writes its lines),
 * folds the results with `combine` and then passes on the first failure.
 */
template<typename List, typename Combine, typename Evaluate>
bool foldAll(const List &items, bool start, Combine combine, Evaluate evaluate)
{
    std::exception_ptr failure;
    bool value = start;
    for (const auto &item : items) {
        try {
            value = combine(value, evaluate(item));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return value;
}

bool both(bool a, bool b)
{
    return a && b;
}

bool either(bool a, bool b)
{
    return a || b;
}

} // namespace

RulesEngine::RulesEngine(
    std::unique_ptr<ConditionProbes> probes, BufferedLogger::FlushHook onFlush, Settings settings)
    : m_probes(std::move(probes))
    , m_onFlush(std::move(onFlush))
    , m_settings(std::move(settings))
{ }

void RulesEngine::debug(const QString &message) const
{
    logDebug(loggerOrNull(), message);
}

QCoro::Task<std::optional<Fingerprint>> RulesEngine::findMatchingFingerprint(
    FingerprintFile file, NetworkContext context)
{
    if (!m_logger)
        m_logger = AgentLogger::create(m_onFlush, m_settings);
    debug(QStringLiteral("Starting fingerprint check"));

    // Fingerprints that end within this loop (no probe waits) complete in file order and before
    // any that waits, as they would without the loop's turns of the event loop; the others
    // complete in their own order afterwards. Every child is awaited, and a later match does
    // not replace the first one to complete.
    TaskGroup<Evaluation> group;
    std::optional<Fingerprint> firstMatch;
    std::exception_ptr failure;
    QElapsedTimer slice;
    slice.start();
    for (const Fingerprint &fingerprint : std::as_const(file.fingerprints)) {
        debug(QStringLiteral("Checking fingeprint ") + fingerprint.name);
        if (isImmediate(fingerprint)) {
            try {
                if (matchesNow(fingerprint, context) && !firstMatch)
                    firstMatch = fingerprint;
            } catch (...) {
                noteFailure(failure, group.token());
            }
        } else {
            QCoro::Task<Evaluation> child = evaluateFingerprint(fingerprint, context, group.token());
            if (!child.isReady()) {
                group.add(std::move(child));
            } else {
                try {
                    Evaluation evaluation = co_await std::move(child);
                    if (evaluation.second && !firstMatch)
                        firstMatch = std::move(evaluation.first);
                } catch (...) {
                    noteFailure(failure, group.token());
                }
            }
        }
        if (slice.hasExpired(kLoopSliceMs)) {
            co_await YieldToEventLoop();
            slice.restart();
        }
    }
    try {
        while (std::optional<Evaluation> evaluation = co_await group.next()) {
            if (evaluation->second && !firstMatch)
                firstMatch = std::move(evaluation->first);
        }
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    debug(QStringLiteral("Finished fingerprint check"));
    co_return firstMatch;
}

QCoro::Task<RulesEngine::Evaluation> RulesEngine::evaluateFingerprint(
    Fingerprint fingerprint, NetworkContext context, CancellationToken cancel)
{
    if (fingerprint.rules.isEmpty())
        co_return Evaluation { std::move(fingerprint), false };
    TaskGroup<bool> group;
    QObject scope;
    propagate(cancel, group.token(), &scope);
    for (const FingerprintRule &rule : std::as_const(fingerprint.rules)) {
        debug(QStringLiteral("Checking rule ") + rule.name);
        if (isImmediate(rule.conditions))
            group.addNow([&] { return ruleNow(rule.name, rule.conditions, context); });
        else
            group.add(evaluateRule(rule.name, rule.conditions, context, group.token()));
    }
    bool matched = false;
    while (const std::optional<bool> result = co_await group.next())
        matched = matched || *result;
    co_return Evaluation { std::move(fingerprint), matched };
}

QCoro::Task<bool> RulesEngine::evaluateRule(
    QString name, QList<FingerprintCondition> conditions, NetworkContext context, CancellationToken cancel)
{
    if (conditions.isEmpty()) {
        debug(QStringLiteral("Rule ") + name + QStringLiteral(" did not match"));
        co_return false;
    }
    const bool all = co_await allConditionsHold(std::move(conditions), std::move(context), std::move(cancel));
    debug(QStringLiteral("Rule ") + name
        + (all ? QStringLiteral(" matched") : QStringLiteral(" did not match")));
    co_return all;
}

QCoro::Task<bool> RulesEngine::evaluateNestedConditions(
    QList<FingerprintCondition> conditions, NetworkContext context, CancellationToken cancel)
{
    if (conditions.isEmpty())
        co_return false;
    co_return co_await allConditionsHold(std::move(conditions), std::move(context), std::move(cancel));
}

QCoro::Task<bool> RulesEngine::allConditionsHold(
    QList<FingerprintCondition> conditions, NetworkContext context, CancellationToken cancel)
{
    TaskGroup<bool> group;
    QObject scope;
    propagate(cancel, group.token(), &scope);
    for (const FingerprintCondition &condition : std::as_const(conditions)) {
        if (isImmediate(condition))
            group.addNow([&] { return conditionNow(condition, context); });
        else
            group.add(evaluateCondition(condition, context, group.token()));
    }
    bool all = true;
    while (const std::optional<bool> result = co_await group.next())
        all = all && *result;
    co_return all;
}

QCoro::Task<bool> RulesEngine::baseValue(
    FingerprintCondition condition, NetworkContext context, CancellationToken cancel)
{
    const AgentLogger *logger = loggerOrNull();
    switch (condition.type) {
    case FingerprintConditionType::internalIp:
        co_return co_await m_probes->checkInternalIp(condition.arguments, context.internalAddresses, logger);
    case FingerprintConditionType::externalIp:
        co_return co_await m_probes->checkExternalIp(condition.arguments, context.externalIPv4, logger);
    case FingerprintConditionType::ping:
        co_return co_await m_probes->checkPing(condition.arguments, logger, cancel);
    case FingerprintConditionType::webContent:
        co_return co_await m_probes->checkWebContent(condition.arguments, logger, cancel);
    case FingerprintConditionType::connection:
        co_return co_await m_probes->checkConnection(condition.arguments, logger, cancel);
    case FingerprintConditionType::orGroup:
        co_return !condition.rules.isEmpty();
    }
    co_return false;
}

QCoro::Task<bool> RulesEngine::evaluateCondition(
    FingerprintCondition condition, NetworkContext context, CancellationToken cancel)
{
    // A failing check fails the condition here, before inversion: a failure is never inverted.
    const bool base = baseIsImmediate(condition.type) ? baseValueNow(condition, context)
                                                      : co_await baseValue(condition, context, cancel);
    if (condition.rules.isEmpty())
        co_return base != condition.inverted;

    // Nested rules are evaluated whatever the base value, so a bad range in them always fails.
    TaskGroup<bool> group;
    QObject scope;
    propagate(cancel, group.token(), &scope);
    for (const FingerprintRule &rule : std::as_const(condition.rules)) {
        if (isImmediate(rule.conditions))
            group.addNow([&] { return nestedRuleNow(rule.conditions, context); });
        else
            group.add(evaluateNestedConditions(rule.conditions, context, group.token()));
    }
    bool nested = false;
    while (const std::optional<bool> result = co_await group.next())
        nested = nested || *result;
    co_return (base && nested) != condition.inverted;
}

bool RulesEngine::isImmediate(const Fingerprint &fingerprint) const
{
    return std::all_of(fingerprint.rules.cbegin(), fingerprint.rules.cend(),
        [this](const FingerprintRule &rule) { return isImmediate(rule.conditions); });
}

bool RulesEngine::isImmediate(const QList<FingerprintCondition> &conditions) const
{
    return std::all_of(conditions.cbegin(), conditions.cend(),
        [this](const FingerprintCondition &condition) { return isImmediate(condition); });
}

bool RulesEngine::isImmediate(const FingerprintCondition &condition) const
{
    return baseIsImmediate(condition.type)
        && std::all_of(condition.rules.cbegin(), condition.rules.cend(),
            [this](const FingerprintRule &rule) { return isImmediate(rule.conditions); });
}

bool RulesEngine::baseIsImmediate(FingerprintConditionType type) const
{
    switch (type) {
    case FingerprintConditionType::internalIp:
    case FingerprintConditionType::externalIp:
        return m_probes->immediateAddressChecks() != nullptr;
    case FingerprintConditionType::orGroup:
        return true;
    case FingerprintConditionType::ping:
    case FingerprintConditionType::webContent:
    case FingerprintConditionType::connection:
        return false;
    }
    return false;
}

bool RulesEngine::matchesNow(const Fingerprint &fingerprint, const NetworkContext &context) const
{
    return foldAll(fingerprint.rules, false, either, [&](const FingerprintRule &rule) {
        debug(QStringLiteral("Checking rule ") + rule.name);
        return ruleNow(rule.name, rule.conditions, context);
    });
}

bool RulesEngine::ruleNow(
    const QString &name, const QList<FingerprintCondition> &conditions, const NetworkContext &context) const
{
    const bool all = !conditions.isEmpty() && allConditionsHoldNow(conditions, context);
    debug(QStringLiteral("Rule ") + name
        + (all ? QStringLiteral(" matched") : QStringLiteral(" did not match")));
    return all;
}

bool RulesEngine::allConditionsHoldNow(
    const QList<FingerprintCondition> &conditions, const NetworkContext &context) const
{
    return foldAll(conditions, true, both,
        [&](const FingerprintCondition &condition) { return conditionNow(condition, context); });
}

bool RulesEngine::conditionNow(const FingerprintCondition &condition, const NetworkContext &context) const
{
    const bool base = baseValueNow(condition, context);
    if (condition.rules.isEmpty())
        return base != condition.inverted;
    const bool nested = foldAll(condition.rules, false, either,
        [&](const FingerprintRule &rule) { return nestedRuleNow(rule.conditions, context); });
    return (base && nested) != condition.inverted;
}

bool RulesEngine::nestedRuleNow(
    const QList<FingerprintCondition> &conditions, const NetworkContext &context) const
{
    return !conditions.isEmpty() && allConditionsHoldNow(conditions, context);
}

bool RulesEngine::baseValueNow(const FingerprintCondition &condition, const NetworkContext &context) const
{
    switch (condition.type) {
    case FingerprintConditionType::internalIp:
        return m_probes->immediateAddressChecks()->checkInternalIpNow(
            condition.arguments, context.internalAddresses, loggerOrNull());
    case FingerprintConditionType::externalIp:
        return m_probes->immediateAddressChecks()->checkExternalIpNow(
            condition.arguments, context.externalIPv4, loggerOrNull());
    case FingerprintConditionType::orGroup:
        return !condition.rules.isEmpty();
    case FingerprintConditionType::ping:
    case FingerprintConditionType::webContent:
    case FingerprintConditionType::connection:
        break;
    }
    Q_UNREACHABLE();
    return false;
}

} // namespace ondrel
