// SPDX-License-Identifier: MIT
#include "app/views/ConditionView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/views/BadgeLabel.h"
#include "app/views/ConditionPresentation.h"
#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

namespace {

// The card fill is the palette's text colour at 5% opacity, so the tint follows the palette rather
// than a fixed colour.
constexpr qreal kCardRadius = 6;
constexpr qreal kCardOpacity = 0.05;
// The symbol is drawn at 18 inside a slot fixed at 24 wide, so the titles of cards with
// differently shaped symbols all start at the same horizontal position.
constexpr int kTypeSymbolSize = 18;
constexpr int kTypeSymbolWidth = 24;

// The row is the verb in the secondary body style, then the value in monospace. A trailing stretch
// keeps both at the leading edge. When top aligned, the two sit 4 apart and align to the top;
// otherwise they use the default spacing and are centred vertically.
QWidget *argumentRow(const FingerprintCondition &condition, const ArgumentRow &row, bool topAligned)
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(topAligned ? 4 : ViewStyle::defaultSpacing);
    const Qt::Alignment alignment = topAligned ? Qt::AlignTop : Qt::AlignVCenter;
    layout->addWidget(
        new TextLabel(ConditionPresentation::translatedVerb(row), TextStyle::Body, Foreground::Secondary), 0,
        alignment);
    layout->addWidget(
        new TextLabel(ConditionPresentation::value(condition, row), TextStyle::CalloutMonospaced), 0,
        alignment);
    layout->addStretch(1);
    return container;
}

} // namespace

ConditionView::ConditionView(const FingerprintCondition &condition, const SymbolIcons &icons, QWidget *parent)
    : QWidget(parent)
{
    // The presentation is looked up here for the symbol; detailView looks it up again on its own
    // because it is static and takes only the condition.
    const ConditionPresentation presentation = ConditionPresentation::of(condition.type);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);

    // An inverted condition tints the symbol red and also gets the NOT badge below; a plain one is
    // green and has no badge.
    auto *symbol = new SymbolLabel(icons, presentation.symbol,
        condition.inverted ? SymbolTint::Red : SymbolTint::Green, kTypeSymbolSize);
    symbol->setFixedWidth(kTypeSymbolWidth);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    // The detail takes stretch 1, so it absorbs the free width and pushes any badge to the
    // trailing edge.
    layout->addWidget(detailView(condition), 1);
    if (condition.inverted)
        layout->addWidget(BadgeLabel::notBadge(icons), 0, Qt::AlignVCenter);
}

QWidget *ConditionView::detailView(const FingerprintCondition &condition)
{
    const ConditionPresentation presentation = ConditionPresentation::of(condition.type);
    // A title-only type returns a bare label in the default style, with no subheadline title and
    // no argument rows.
    if (presentation.titleOnly)
        return new TextLabel(presentation.translatedTitle());

    auto *detail = new QWidget;
    auto *layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new TextLabel(presentation.translatedTitle(), TextStyle::SubheadlineMedium));
    for (const ArgumentRow &row : presentation.rows)
        layout->addWidget(argumentRow(condition, row, presentation.rowsTopAligned));
    return detail;
}

void ConditionView::paintEvent(QPaintEvent *)
{
    // No pen is set, so the card is a borderless rounded fill over the whole widget; child widgets
    // paint on top of it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewStyle::withOpacity(palette().color(QPalette::WindowText), kCardOpacity));
    painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
}

} // namespace ondrel
