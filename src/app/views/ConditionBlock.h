// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include "app/SymbolIcons.h"
#include "presence/model/FingerprintCondition.h"

namespace ondrel {

/// A rule's conditions, one card each in order, with a thin bar down their leading side.
class ConditionBlock : public QWidget
{
    Q_OBJECT

public:
    ConditionBlock(
        const QList<FingerprintCondition> &conditions, const SymbolIcons &icons, QWidget *parent = nullptr);

    /// The leading bar, in this widget's coordinates.
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_barColour;
};

} // namespace ondrel
