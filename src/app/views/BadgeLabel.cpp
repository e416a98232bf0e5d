// SPDX-License-Identifier: MIT
#include "app/views/BadgeLabel.h"

#include <QPainter>

#include "app/views/SymbolLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

namespace {

// Factor applied to the tint's alpha for the background fill behind the text.
constexpr qreal kBackgroundOpacity = 0.2;
constexpr qreal kRoundedRadius = 4;

} // namespace

BadgeLabel::BadgeLabel(
    const QString &text, const SymbolIcons &icons, SymbolTint tint, Shape shape, QWidget *parent)
    : QLabel(parent)
    , m_tint(tint)
    , m_colour(icons.color(tint))
    , m_shape(shape)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    // apply sets the caption-bold style first, then setForeground replaces the text colour with
    // the tint.
    ViewStyle::apply(this, TextStyle::CaptionBold, Foreground::Primary);
    ViewStyle::setForeground(this, m_colour);
    // Capsules get 8/4 padding; rounded badges get 6/2.
    if (shape == Shape::Capsule)
        setContentsMargins(8, 4, 8, 4);
    else
        setContentsMargins(6, 2, 6, 2);
    // Fixed, so the badge keeps its text size instead of stretching across the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BadgeLabel *BadgeLabel::capsuleBadge(
    bool value, const QString &whenTrue, const QString &whenFalse, const SymbolIcons &icons, QWidget *parent)
{
    // true gives a green whenTrue badge; false gives a gray whenFalse badge.
    return new BadgeLabel(value ? whenTrue : whenFalse, icons, value ? SymbolTint::Green : SymbolTint::Gray,
        Shape::Capsule, parent);
}

BadgeLabel *BadgeLabel::statusBadge(bool enabled, const SymbolIcons &icons, QWidget *parent)
{
    return capsuleBadge(enabled, tr("Enabled"), tr("Disabled"), icons, parent);
}

BadgeLabel *BadgeLabel::yesNoBadge(bool enabled, const SymbolIcons &icons, QWidget *parent)
{
    return capsuleBadge(enabled, tr("Yes"), tr("No"), icons, parent);
}

BadgeLabel *BadgeLabel::notBadge(const SymbolIcons &icons, QWidget *parent)
{
    return new BadgeLabel(tr("NOT"), icons, SymbolTint::Red, Shape::Rounded, parent);
}

QString BadgeLabel::tintName() const
{
    return SymbolLabel::tintName(m_tint);
}

void BadgeLabel::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Example: a 20-high capsule gives a 19-high box and a radius of 9.5, so the ends are
        // fully round.
        const qreal radius = m_shape == Shape::Capsule ? box.height() / 2 : kRoundedRadius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withOpacity(m_colour, kBackgroundOpacity));
        painter.drawRoundedRect(box, radius, radius);
    }
    QLabel::paintEvent(event);
}

} // namespace ondrel
