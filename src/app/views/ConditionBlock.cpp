// SPDX-License-Identifier: MIT
#include "app/views/ConditionBlock.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/views/ConditionView.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

namespace {

constexpr int kBarWidth = 2;
constexpr int kBarInset = 4;
constexpr qreal kBarOpacity = 0.3;
/// The bar sits in the first points of the block's leading padding; the cards start further in.
constexpr int kLeadingPadding = 4;
constexpr int kCardIndent = 16;
constexpr int kCardPadding = 2;
constexpr int kCardSpacing = 6;

} // namespace

ConditionBlock::ConditionBlock(
    const QList<FingerprintCondition> &conditions, const SymbolIcons &icons, QWidget *parent)
    : QWidget(parent)
    , m_barColour(ViewStyle::withOpacity(icons.color(SymbolTint::Blue), kBarOpacity))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kLeadingPadding + kCardIndent, 0, 0, 0);
    layout->setSpacing(kCardSpacing);
    // Every condition gets its card, also one identical to another.
    for (const FingerprintCondition &condition : conditions) {
        auto *padded = new QWidget;
        auto *paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(0, kCardPadding, 0, kCardPadding);
        paddedLayout->addWidget(new ConditionView(condition, icons));
        layout->addWidget(padded);
    }
}

QRect ConditionBlock::barRect() const
{
    return { 0, kBarInset, kBarWidth, std::max(0, height() - 2 * kBarInset) };
}

void ConditionBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(barRect(), m_barColour);
}

} // namespace ondrel
