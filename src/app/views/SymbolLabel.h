// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QString>

#include "app/SymbolIcons.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

/// One symbol of the icon table, drawn at a fixed size in one tint.
class SymbolLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(QString tint READ tintName)

public:
    SymbolLabel(const SymbolIcons &icons, const QString &symbol, SymbolTint tint = SymbolTint::Primary,
        int size = ViewStyle::symbolSize, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    SymbolTint tint() const { return m_tint; }
    /// "primary", "gray", "red", ...
    QString tintName() const;
    static QString tintName(SymbolTint tint);

private:
    QString m_symbol;
    SymbolTint m_tint;
};

} // namespace ondrel
