// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include "app/SymbolIcons.h"
#include "presence/model/Fingerprint.h"

namespace ondrel {

/**
 * The height of a fingerprint's section without making it, from the heights of a few
 * sample widgets measured once. Every text of a section is one line, so its height follows
 * from its shape alone: how many rules, and which conditions each holds.
 */
class FingerprintSectionMetrics
{
public:
    explicit FingerprintSectionMetrics(const SymbolIcons &icons);

    int sectionHeight(const Fingerprint &fingerprint) const;
    int ruleHeight(const FingerprintRule &rule) const;

private:
    int conditionHeight(const FingerprintCondition &condition) const;

    std::array<std::array<int, 2>, kFingerprintConditionTypeCount> m_condition {}; // by type, then inverted
    int m_emptySection = 0;
    int m_sectionAroundRows = 0; // what a section adds to its first row
    int m_rowSeparator = 0;
    int m_ruleWithoutConditions = 0;
    int m_ruleAroundConditions = 0; // what a rule adds to its first condition card
    int m_conditionGap = 0;
};

} // namespace ondrel
