// SPDX-License-Identifier: MIT
#include "app/views/SymbolLabel.h"

namespace ondrel {

// The icon is rendered once, here; the label does not redraw it when the palette changes later.
SymbolLabel::SymbolLabel(
    const SymbolIcons &icons, const QString &symbol, SymbolTint tint, int size, QWidget *parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_tint(tint)
{
    // `size` is in logical pixels; passing the device pixel ratio keeps the pixmap sharp on
    // high-density screens.
    setPixmap(icons.icon(symbol, tint).pixmap(QSize(size, size), devicePixelRatioF()));
    // A fixed square, so layouts cannot stretch or squeeze the symbol.
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
}

QString SymbolLabel::tintName() const
{
    return tintName(m_tint);
}

// Maps each tint to the lowercase name read through the `tint` property; a value outside the
// enumerators reads as "primary".
QString SymbolLabel::tintName(SymbolTint tint)
{
    switch (tint) {
    case SymbolTint::Primary:
        return QStringLiteral("primary");
    case SymbolTint::Secondary:
        return QStringLiteral("secondary");
    case SymbolTint::Gray:
        return QStringLiteral("gray");
    case SymbolTint::Accent:
        return QStringLiteral("accent");
    case SymbolTint::Red:
        return QStringLiteral("red");
    case SymbolTint::Green:
        return QStringLiteral("green");
    case SymbolTint::Blue:
        return QStringLiteral("blue");
    }
    return QStringLiteral("primary");
}

} // namespace ondrel
