// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "app/SymbolIcons.h"
#include "presence/model/FingerprintCondition.h"

namespace ondrel {

/**
 * One condition of a rule as a small card: the type's symbol, green or red when inverted,
 * the type's title with its argument rows, and "NOT" at the trailing edge when inverted.
 * Values are shown as stored; a missing argument reads "???".
 */
class ConditionView : public QWidget
{
    Q_OBJECT

public:
    ConditionView(const FingerprintCondition &condition, const SymbolIcons &icons, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QWidget *detailView(const FingerprintCondition &condition);
};

} // namespace ondrel
