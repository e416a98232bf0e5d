// SPDX-License-Identifier: MIT
#include "app/views/RuleView.h"

#include <QVBoxLayout>

#include "app/views/ConditionBlock.h"
#include "app/views/LabeledRow.h"
#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

// Stacks a title line of blue branch symbol and rule name above either an italic "No conditions"
// or a ConditionBlock of the rule's conditions.
RuleView::RuleView(const FingerprintRule &rule, const SymbolIcons &icons, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    // The vertical padding is 4 px more than a plain row's.
    layout->setContentsMargins(ViewStyle::rowHorizontalPadding, ViewStyle::rowVerticalPadding + 4,
        ViewStyle::rowHorizontalPadding, ViewStyle::rowVerticalPadding + 4);
    layout->setSpacing(10);

    auto *title = LabeledRow::row(
        { new SymbolLabel(icons, QStringLiteral("arrow.trianglehead.branch"), SymbolTint::Blue),
            new TextLabel(rule.name, TextStyle::Headline) },
        ViewStyle::defaultSpacing);
    title->setContentsMargins(0, 0, 0, 2);
    // Left alignment keeps the title at its natural width rather than stretching it across the
    // row.
    layout->addWidget(title, 0, Qt::AlignLeft);

    if (rule.conditions.isEmpty()) {
        auto *none = new TextLabel(tr("No conditions"), TextStyle::Body, Foreground::Secondary);
        none->setItalic(true);
        // Indents the placeholder 25 px from the title's leading edge.
        none->setContentsMargins(25, 0, 0, 0);
        layout->addWidget(none);
    } else {
        layout->addWidget(new ConditionBlock(rule.conditions, icons));
    }
}

} // namespace ondrel
