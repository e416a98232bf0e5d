// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

#include "app/SymbolIcons.h"

namespace ondrel {

/// A symbol and a short text in the secondary style, standing in for a list without entries.
class EmptyStateRow : public QWidget
{
    Q_OBJECT

public:
    enum class Placement { Leading, Centred };

    EmptyStateRow(const SymbolIcons &icons, const QString &symbol, const QString &text, Placement placement,
        int verticalPadding, QWidget *parent = nullptr);
};

} // namespace ondrel
