// SPDX-License-Identifier: MIT
#include "app/views/EmptyStateRow.h"

#include <QHBoxLayout>

#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

EmptyStateRow::EmptyStateRow(const SymbolIcons &icons, const QString &symbol, const QString &text,
    Placement placement, int verticalPadding, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    // The vertical padding is chosen by the caller; the horizontal padding matches the other list
    // rows.
    layout->setContentsMargins(
        ViewStyle::rowHorizontalPadding, verticalPadding, ViewStyle::rowHorizontalPadding, verticalPadding);
    layout->setSpacing(ViewStyle::defaultSpacing);
    // Centred puts a stretch on both sides of the symbol and text. Leading keeps only the trailing
    // stretch, so the pair sits at the leading edge.
    if (placement == Placement::Centred)
        layout->addStretch(1);
    layout->addWidget(new SymbolLabel(icons, symbol, SymbolTint::Secondary));
    layout->addWidget(new TextLabel(text, TextStyle::Body, Foreground::Secondary));
    layout->addStretch(1);
}

} // namespace ondrel
