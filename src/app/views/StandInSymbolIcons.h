// SPDX-License-Identifier: MIT
// Temporary: a neutral dot per symbol until the application's icon table is available.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QString>

namespace ondrel {

// Primary, Secondary and Accent follow the application palette; Gray, Red, Green and Blue are
// fixed RGB colours.
enum class SymbolTint { Primary, Secondary, Gray, Accent, Red, Green, Blue };

class SymbolIcons
{
public:
    // The symbol name is not read: each symbol gives the same filled circle, 24 px across, centred
    // in a transparent 32 px square in the tint's colour.
    QIcon icon(const QString &, SymbolTint tint = SymbolTint::Primary) const
    {
        QPixmap pixmap(32, 32);
        // A new QPixmap's content is undefined, so it is cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color(tint));
        // No pen, so the circle has a fill and no outline.
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(4, 4, 24, 24);
        return QIcon(pixmap);
    }

    QColor color(SymbolTint tint) const
    {
        // The palette is read at each call, so icons made after a palette change take its colours,
        // while icons already made keep theirs.
        const QPalette palette = QGuiApplication::palette();
        switch (tint) {
        case SymbolTint::Primary:
            return palette.color(QPalette::WindowText);
        case SymbolTint::Secondary:
            return palette.color(QPalette::PlaceholderText);
        case SymbolTint::Gray:
            return QColor(0x8a, 0x8a, 0x90);
        case SymbolTint::Accent:
            return palette.color(QPalette::Highlight);
        case SymbolTint::Red:
            return QColor(0xe0, 0x44, 0x3e);
        case SymbolTint::Green:
            return QColor(0x2f, 0xa6, 0x5a);
        case SymbolTint::Blue:
            return QColor(0x2f, 0x7b, 0xe5);
        }
        // Reached only for a value outside the enumerators; it falls back to Primary's colour.
        return palette.color(QPalette::WindowText);
    }
};

} // namespace ondrel
