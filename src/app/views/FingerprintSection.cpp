// SPDX-License-Identifier: MIT
#include "app/views/FingerprintSection.h"

#include "app/views/FingerprintSectionHeader.h"
#include "app/views/RuleView.h"

namespace ondrel {

FingerprintSection::FingerprintSection(
    const Fingerprint &fingerprint, const SymbolIcons &icons, QWidget *parent)
    : ListSection(new FingerprintSectionHeader(fingerprint), parent)
{
    // Rules in file order; two with one name both show.
    for (const FingerprintRule &rule : fingerprint.rules)
        addRow(new RuleView(rule, icons));
}

} // namespace ondrel
