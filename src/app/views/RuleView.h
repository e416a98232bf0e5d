// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "app/SymbolIcons.h"
#include "presence/model/FingerprintRule.h"

namespace ondrel {

/// One rule of a fingerprint: its name, then its conditions or "No conditions".
class RuleView : public QWidget
{
    Q_OBJECT

public:
    RuleView(const FingerprintRule &rule, const SymbolIcons &icons, QWidget *parent = nullptr);
};

} // namespace ondrel
