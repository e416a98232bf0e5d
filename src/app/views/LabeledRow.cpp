// SPDX-License-Identifier: MIT
#include "app/views/LabeledRow.h"

#include <QHBoxLayout>

#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

// The label sits at the leading edge and the content at the trailing edge, separated by a stretch.
// The spacing is twice the default.
LabeledRow::LabeledRow(QWidget *label, QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(ViewStyle::rowHorizontalPadding, ViewStyle::rowVerticalPadding,
        ViewStyle::rowHorizontalPadding, ViewStyle::rowVerticalPadding);
    layout->setSpacing(ViewStyle::defaultSpacing * 2);
    // Rows with a badge or a button and rows with text alone stand equally tall.
    setMinimumHeight(ViewStyle::rowMinimumHeight);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // Without content, the row holds only the label and the stretch.
    if (content)
        layout->addWidget(content, 0, Qt::AlignVCenter | Qt::AlignRight);
}

// This overload builds the label from the symbol and title, then defers to the main constructor.
LabeledRow::LabeledRow(
    const SymbolIcons &icons, const QString &symbol, const QString &title, QWidget *content, QWidget *parent)
    : LabeledRow(symbolAndTitle(icons, symbol, title), content, parent)
{ }

QWidget *LabeledRow::symbolAndTitle(
    const SymbolIcons &icons, const QString &symbol, const QString &title, SymbolTint tint)
{
    // The title is placed as given, with no translation applied here; the tint defaults to
    // Primary.
    return row({ new SymbolLabel(icons, symbol, tint), new TextLabel(title) }, ViewStyle::defaultSpacing);
}

QWidget *LabeledRow::row(std::initializer_list<QWidget *> widgets, int spacing)
{
    // The container has no margins of its own, so it adds no space when placed inside another row
    // or layout.
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    return container;
}

} // namespace ondrel
