// SPDX-License-Identifier: MIT
#include "presence/RulesEngine.h"

#include <QObject>

#include "async/TaskGroup.h"

namespace ondrel {

namespace {

/// Cancels `child` when `parent` is cancelled, for as long as `scope` lives.
void propagate(const CancellationToken &parent, const CancellationToken &child, QObject *scope)
{
    parent.onCancelled(scope, [child] { child.cancel(); });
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
    logDebug(m_logger ? &*m_logger : nullptr, message);
}

QCoro::Task<std::optional<Fingerprint>> RulesEngine::findMatchingFingerprint(
    FingerprintFile file, NetworkContext context)
{
    if (!m_logger)
        m_logger = AgentLogger::create(m_onFlush, m_settings);
    debug(QStringLiteral("Starting fingerprint check"));

    TaskGroup<Evaluation> group;
    for (const Fingerprint &fingerprint : std::as_const(file.fingerprints)) {
        debug(QStringLiteral("Checking fingeprint ") + fingerprint.name);
        group.add(evaluateFingerprint(fingerprint, context, group.token()));
    }
    std::optional<Fingerprint> firstMatch;
    // Every child is awaited; a later match does not replace the first one to complete.
    while (std::optional<Evaluation> evaluation = co_await group.next()) {
        if (evaluation->second && !firstMatch)
            firstMatch = std::move(evaluation->first);
    }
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
    for (const FingerprintCondition &condition : std::as_const(conditions))
        group.add(evaluateCondition(condition, context, group.token()));
    bool all = true;
    while (const std::optional<bool> result = co_await group.next())
        all = all && *result;
    co_return all;
}

QCoro::Task<bool> RulesEngine::baseValue(
    FingerprintCondition condition, NetworkContext context, CancellationToken cancel)
{
    const AgentLogger *logger = m_logger ? &*m_logger : nullptr;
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
    const bool base = co_await baseValue(condition, context, cancel);
    if (condition.rules.isEmpty())
        co_return base != condition.inverted;

    // Nested rules are evaluated whatever the base value, so a bad range in them always fails.
    TaskGroup<bool> group;
    QObject scope;
    propagate(cancel, group.token(), &scope);
    for (const FingerprintRule &rule : std::as_const(condition.rules))
        group.add(evaluateNestedConditions(rule.conditions, context, group.token()));
    bool nested = false;
    while (const std::optional<bool> result = co_await group.next())
        nested = nested || *result;
    co_return (base && nested) != condition.inverted;
}

} // namespace ondrel
