// SPDX-License-Identifier: MIT
#include "presence/RulesEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringBuilder>

#include <algorithm>
#include <exception>

#include "async/TaskGroup.h"
#include "async/YieldToEventLoop.h"

namespace ondrel {

namespace {

/// Longest stretch of the file loop without a turn of the event loop: a large file whose
/// checks never wait must not hold up timers, sockets and the probes already running.
constexpr qint64 kLoopSliceMs = 20;

// How a level combines its children's answers, in both evaluators.

/// OR over rules: a fingerprint's rules, a condition's nested rules. None: false.
struct AnyRule
{
    static constexpr bool none = false;
    static constexpr bool start = false;
    static bool step(bool value, bool child) { return value || child; }
};

/// AND over a rule's conditions. None: false, so a rule without conditions never holds.
struct EveryCondition
{
    static constexpr bool none = false;
    static constexpr bool start = true;
    static bool step(bool value, bool child) { return value && child; }
};

/// A condition from its base value and the OR of its nested rules (ignored when it has none).
/// Inversion comes last; a failure never gets here, so it is never inverted.
bool conditionValue(const FingerprintCondition &condition, bool base, bool nested)
{
    const bool value = condition.rules.isEmpty() ? base : base && nested;
    return value != condition.inverted;
}

QString ruleResultLine(const QString &name, bool holds)
{
    const QStringView result = holds ? QStringView(u" matched") : QStringView(u" did not match");
    return QStringView(u"Rule ") % name % result;
}

/// Cancels `child` when `parent` is cancelled, for as long as `scope` lives.
void propagate(const CancellationToken &parent, const CancellationToken &child, QObject *scope)
{
    parent.onCancelled(scope, [child] { child.cancel(); });
}

} // namespace

/// The file's answer as its fingerprints complete: the first to complete with a match wins,
/// and the first failure cancels the rest and wins over any match.
class RulesEngine::FileOutcome
{
public:
    explicit FileOutcome(CancellationToken group)
        : m_group(std::move(group))
    { }

    void complete(const Fingerprint &fingerprint, bool matched)
    {
        if (matched && !m_match)
            m_match = fingerprint;
    }

    void fail(std::exception_ptr failure)
    {
        if (!m_failure)
            m_failure = std::move(failure);
        m_group.cancel();
    }

    /// Takes a child that has already ended, in its place; returns at once.
    QCoro::Task<> takeEnded(QCoro::Task<Evaluation> child)
    {
        try {
            const Evaluation evaluation = co_await std::move(child);
            complete(evaluation.first, evaluation.second);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    /// Takes the group's results in completion order until every child has delivered.
    QCoro::Task<> drain(TaskGroup<Evaluation> &group)
    {
        try {
            while (const std::optional<Evaluation> evaluation = co_await group.next())
                complete(evaluation->first, evaluation->second);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    std::optional<Fingerprint> take()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::move(m_match);
    }

private:
    CancellationToken m_group;
    std::optional<Fingerprint> m_match;
    std::exception_ptr m_failure;
};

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

    TaskGroup<Evaluation> group;
    FileOutcome outcome(group.token());
    QElapsedTimer slice;
    slice.start();
    for (const Fingerprint &fingerprint : std::as_const(file.fingerprints)) {
        startFingerprint(fingerprint, context, group, outcome);
        if (slice.hasExpired(kLoopSliceMs)) {
            co_await YieldToEventLoop();
            slice.restart();
        }
    }
    co_await outcome.drain(group);
    std::optional<Fingerprint> match = outcome.take();
    debug(QStringLiteral("Finished fingerprint check"));
    co_return match;
}

// A fingerprint that ends within the file loop (no probe waits) completes there, in file
// order and before any that waits, as it would without the loop's turns of the event loop;
// the others complete in their own order afterwards.
void RulesEngine::startFingerprint(const Fingerprint &fingerprint, const NetworkContext &context,
    TaskGroup<Evaluation> &group, FileOutcome &outcome)
{
    debug(QStringLiteral("Checking fingeprint ") + fingerprint.name);
    if (isImmediate(fingerprint)) {
        try {
            outcome.complete(fingerprint, fingerprintNow(fingerprint, context));
        } catch (...) {
            outcome.fail(std::current_exception());
        }
        return;
    }
    QCoro::Task<Evaluation> child = evaluateFingerprint(fingerprint, context, group.token());
    if (!child.isReady()) {
        group.add(std::move(child));
        return;
    }
    [[maybe_unused]] const QCoro::Task<> taken = outcome.takeEnded(std::move(child));
    Q_ASSERT(taken.isReady());
}

bool RulesEngine::isImmediate(const Fingerprint &fingerprint) const
{
    return std::all_of(fingerprint.rules.cbegin(), fingerprint.rules.cend(),
        [this](const FingerprintRule &rule) { return isImmediate(rule); });
}

bool RulesEngine::isImmediate(const FingerprintRule &rule) const
{
    return std::all_of(rule.conditions.cbegin(), rule.conditions.cend(),
        [this](const FingerprintCondition &condition) { return isImmediate(condition); });
}

bool RulesEngine::isImmediate(const FingerprintCondition &condition) const
{
    return baseIsImmediate(condition.type)
        && std::all_of(condition.rules.cbegin(), condition.rules.cend(),
            [this](const FingerprintRule &rule) { return isImmediate(rule); });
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

// On the spot: children complete in order, so the first failure is the first in the list.
template<typename Combining, auto Evaluate, typename List>
bool RulesEngine::combineNow(const List &items, const NetworkContext &context) const
{
    if constexpr (Combining::none != Combining::start) {
        if (items.isEmpty())
            return Combining::none;
    }
    std::exception_ptr failure;
    bool value = Combining::start;
    for (const auto &item : items) {
        try {
            value = Combining::step(value, (this->*Evaluate)(item, context));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return value;
}

bool RulesEngine::fingerprintNow(const Fingerprint &fingerprint, const NetworkContext &context) const
{
    return combineNow<AnyRule, &RulesEngine::ruleNow>(fingerprint.rules, context);
}

bool RulesEngine::ruleNow(const FingerprintRule &rule, const NetworkContext &context) const
{
    debug(QStringLiteral("Checking rule ") + rule.name);
    const bool holds = nestedRuleNow(rule, context);
    debug(ruleResultLine(rule.name, holds));
    return holds;
}

bool RulesEngine::nestedRuleNow(const FingerprintRule &rule, const NetworkContext &context) const
{
    return combineNow<EveryCondition, &RulesEngine::conditionNow>(rule.conditions, context);
}

bool RulesEngine::conditionNow(const FingerprintCondition &condition, const NetworkContext &context) const
{
    const bool base = baseValueNow(condition, context);
    const bool nested = combineNow<AnyRule, &RulesEngine::nestedRuleNow>(condition.rules, context);
    return conditionValue(condition, base, nested);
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

// With tasks: a child in which nothing waits is answered on the spot, in its place in
// completion order; the group passes on the first failure once every child has ended.
template<typename Combining, auto EvaluateNow, auto Evaluate, typename List>
QCoro::Task<bool> RulesEngine::combine(List items, NetworkContext context, CancellationToken cancel)
{
    if constexpr (Combining::none != Combining::start) {
        if (items.isEmpty())
            co_return Combining::none;
    }
    TaskGroup<bool> group;
    QObject scope;
    propagate(cancel, group.token(), &scope);
    for (const auto &item : std::as_const(items)) {
        if (isImmediate(item))
            group.addNow([&] { return (this->*EvaluateNow)(item, context); });
        else
            group.add((this->*Evaluate)(item, context, group.token()));
    }
    bool value = Combining::start;
    while (const std::optional<bool> result = co_await group.next())
        value = Combining::step(value, *result);
    co_return value;
}

QCoro::Task<RulesEngine::Evaluation> RulesEngine::evaluateFingerprint(
    Fingerprint fingerprint, NetworkContext context, CancellationToken cancel)
{
    const bool matched = co_await combine<AnyRule, &RulesEngine::ruleNow, &RulesEngine::evaluateRule>(
        fingerprint.rules, std::move(context), std::move(cancel));
    co_return Evaluation { std::move(fingerprint), matched };
}

QCoro::Task<bool> RulesEngine::evaluateRule(
    FingerprintRule rule, NetworkContext context, CancellationToken cancel)
{
    debug(QStringLiteral("Checking rule ") + rule.name);
    const bool holds = co_await evaluateNestedRule(rule, std::move(context), std::move(cancel));
    debug(ruleResultLine(rule.name, holds));
    co_return holds;
}

QCoro::Task<bool> RulesEngine::evaluateNestedRule(
    FingerprintRule rule, NetworkContext context, CancellationToken cancel)
{
    return combine<EveryCondition, &RulesEngine::conditionNow, &RulesEngine::evaluateCondition>(
        std::move(rule.conditions), std::move(context), std::move(cancel));
}

QCoro::Task<bool> RulesEngine::evaluateCondition(
    FingerprintCondition condition, NetworkContext context, CancellationToken cancel)
{
    // The check comes first: when it fails, the nested rules are not evaluated.
    const bool base = baseIsImmediate(condition.type) ? baseValueNow(condition, context)
                                                      : co_await baseValue(condition, context, cancel);
    bool nested = false;
    if (!condition.rules.isEmpty()) {
        nested = co_await combine<AnyRule, &RulesEngine::nestedRuleNow, &RulesEngine::evaluateNestedRule>(
            condition.rules, std::move(context), std::move(cancel));
    }
    co_return conditionValue(condition, base, nested);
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

} // namespace ondrel
