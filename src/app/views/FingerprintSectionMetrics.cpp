// SPDX-License-Identifier: MIT
#include "app/views/FingerprintSectionMetrics.h"

#include "app/views/ConditionView.h"
#include "app/views/FingerprintSection.h"
#include "app/views/RuleView.h"

namespace ondrel {

namespace {

// The widget is a temporary that is destroyed after measuring. It is polished first so that the
// style's fonts and margins apply before its size hint is read.
int measured(QWidget &&widget)
{
    widget.ensurePolished();
    return widget.sizeHint().height();
}

FingerprintCondition sample(FingerprintConditionType type, bool inverted)
{
    FingerprintCondition condition;
    condition.type = type;
    condition.inverted = inverted;
    return condition;
}

// Every sample condition is an unnegated or card. Its own height is in m_condition, so it can be
// subtracted from the rule's height.
FingerprintRule sampleRule(int conditions)
{
    return { QStringLiteral("rule"),
        QList<FingerprintCondition>(conditions, sample(FingerprintConditionType::orGroup, false)) };
}

Fingerprint sampleFingerprint(int rules)
{
    return { QStringLiteral("id"), QStringLiteral("name"), { QStringLiteral("loc"), {}, {}, {} },
        QList<FingerprintRule>(rules, sampleRule(0)) };
}

} // namespace

FingerprintSectionMetrics::FingerprintSectionMetrics(const SymbolIcons &icons)
{
    // Both states of every type are measured, because an inverted card adds the NOT badge and so
    // may have a different height.
    for (std::size_t type = 0; type < kFingerprintConditionTypeCount; ++type) {
        for (const bool inverted : { false, true })
            m_condition[type][inverted] = measured(
                ConditionView(sample(static_cast<FingerprintConditionType>(type), inverted), icons));
    }
    m_ruleWithoutConditions = measured(RuleView(sampleRule(0), icons));
    const int oneCondition = measured(RuleView(sampleRule(1), icons));
    const int twoConditions = measured(RuleView(sampleRule(2), icons));
    const int orCard = m_condition[static_cast<std::size_t>(FingerprintConditionType::orGroup)][false];
    // Worked example: if a rule with one card measures 70 and the or card 30, the rule adds 40
    // around its cards. If two cards measure 104, the gap is 104 − 70 − 30 = 4.
    m_ruleAroundConditions = oneCondition - orCard;
    m_conditionGap = twoConditions - oneCondition - orCard;

    m_emptySection = measured(FingerprintSection(sampleFingerprint(0), icons));
    const int oneRule = measured(FingerprintSection(sampleFingerprint(1), icons));
    const int twoRules = measured(FingerprintSection(sampleFingerprint(2), icons));
    // The same differencing is applied to sections, using rules without conditions as the sample
    // rows. It yields what a section adds around its first row and the separator between rows.
    m_sectionAroundRows = oneRule - m_ruleWithoutConditions;
    m_rowSeparator = twoRules - oneRule - m_ruleWithoutConditions;
}

int FingerprintSectionMetrics::conditionHeight(const FingerprintCondition &condition) const
{
    return m_condition[static_cast<std::size_t>(condition.type)][condition.inverted];
}

int FingerprintSectionMetrics::ruleHeight(const FingerprintRule &rule) const
{
    // A rule with no conditions uses its directly measured height, because the linear formula
    // below needs at least one card.
    if (rule.conditions.isEmpty())
        return m_ruleWithoutConditions;
    // Worked example: three cards of heights a, b and c give the around value + 2 × gap + a + b +
    // c, for instance 40 + 8 + a + b + c.
    int height = m_ruleAroundConditions + m_conditionGap * (static_cast<int>(rule.conditions.size()) - 1);
    for (const FingerprintCondition &condition : rule.conditions)
        height += conditionHeight(condition);
    return height;
}

int FingerprintSectionMetrics::sectionHeight(const Fingerprint &fingerprint) const
{
    if (fingerprint.rules.isEmpty())
        return m_emptySection;
    // Each rule's height comes from ruleHeight, so a section's estimate adds up its rules, the
    // section's surroundings and one separator between each pair of rules.
    int height = m_sectionAroundRows + m_rowSeparator * (static_cast<int>(fingerprint.rules.size()) - 1);
    for (const FingerprintRule &rule : fingerprint.rules)
        height += ruleHeight(rule);
    return height;
}

} // namespace ondrel
