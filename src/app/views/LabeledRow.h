// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

#include <initializer_list>

#include "app/SymbolIcons.h"

namespace ondrel {

/// A list row: a label at the leading edge and its content at the trailing edge.
class LabeledRow : public QWidget
{
    Q_OBJECT

public:
    /// Takes ownership of both widgets. `content` may be null.
    LabeledRow(QWidget *label, QWidget *content, QWidget *parent = nullptr);
    /// A label of `symbol` and `title` (shown as it is).
    LabeledRow(const SymbolIcons &icons, const QString &symbol, const QString &title, QWidget *content,
        QWidget *parent = nullptr);

    /// A symbol followed by a title, the usual label of a row.
    static QWidget *symbolAndTitle(const SymbolIcons &icons, const QString &symbol, const QString &title,
        SymbolTint tint = SymbolTint::Primary);
    /// Lays out `widgets` side by side, vertically centred, `spacing` apart.
    static QWidget *row(std::initializer_list<QWidget *> widgets, int spacing);
};

} // namespace ondrel
