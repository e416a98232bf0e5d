// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/SymbolTint.h"
#include "os/log/SystemLog.h"

namespace ondrel {

/**
 * The icons that the views name by symbol ("person.fill", "wifi.slash", ...), drawn from
 * the application's own artwork in any size and tint.
 *
 * An unknown name gives a neutral placeholder icon and one debug line per name. Needs a
 * QGuiApplication, as every icon does.
 */
class SymbolIcons
{
public:
    explicit SymbolIcons(QPalette palette = defaultPalette());

    QIcon icon(const QString &symbolName, SymbolTint tint = SymbolTint::Primary) const;
    bool hasSymbol(const QString &symbolName) const;
    /// Every symbol there is artwork for, sorted.
    static QStringList symbolNames();

    QColor color(SymbolTint tint) const;

private:
    static QPalette defaultPalette();

    QPalette m_palette;
    SystemLog m_log;
    mutable QSet<QString> m_reportedUnknown;
};

} // namespace ondrel
